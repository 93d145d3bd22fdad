// krzdata handover show / write: the station's hand-over file as JSON, read
// by the suite's own parser, and written from JSON by the suite's own writer.
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

#include "datafiles/catalogue.hpp"
#include "handover_json.hpp"
#include "linkage/handover_parser.hpp"
#include "shared/backup.hpp"
#include "shared/commands.hpp"
#include "shared/mapped_file.hpp"
#include "shared/output.hpp"
#include "shared/signal_cleanup.hpp"
#include "shared/station_guard.hpp"
#include "shared/strict_json.hpp"
#include "shared/tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

// The lock of the transaction directory the file names, as krz takes it;
// the file's own directory when that one is not there.
std::string lock_prefix(const krz::PurgeCommonArea& area, const std::string& path) {
  const std::string trans_dir(area.trans_dir().view());
  if (!trans_dir.empty() && trans_dir.back() == '/' && std::filesystem::is_directory(trans_dir)) {
    return trans_dir;
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// As krz writes its hand-over: the mode and group of the file replaced
// (owner only where none stood), never more readable than the station's PMAS.
krz::FilePermissions permissions_for(const krz::PurgeCommonArea& area, const std::string& path) {
  const std::string patients =
      std::string(area.data_dir().view()) + std::string(krz::catalogue::kPatients.name);
  return krz::handover_permissions(krz::permissions_or_owner_only(path),
                                   krz::mode_or_owner_only(patients));
}

}  // namespace

// Parses the file's bytes without loading it: the loader deletes the file
// after reading it, which is right for a program that starts, never for a
// look at a station. A damaged file fails with the parser's "CC" text.
int handover_show_command(const std::string& path) {
  const MappedFile file(path);
  krz::PurgeCommonArea area;
  const krz::StringVar go_program = krz::parse_handover(file.bytes(), area, path);
  Output out;
  out.line(common_to_json(area, std::string(go_program.view())).dump(2));
  out.flush();
  return exit_status::kSuccess;
}

int handover_write_command(const std::string& path) {
  nlohmann::json input;
  try {
    const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
    input = parse_strict_json(text);
  } catch (const nlohmann::json::exception& e) {
    // Any refusal of the parser (a syntax error, a number beyond its range).
    throw ToolError(std::string("standard input is not JSON: ") + e.what());
  }
  krz::PurgeCommonArea area;
  common_from_json(input, area);
  // Replacing a station's hand-over file is changing the station.
  std::optional<StationGuard> lock;
  Backup backup;
  if (std::filesystem::exists(path)) {
    lock.emplace(lock_prefix(area, path));
    backup.keep(path);
  }
  // The new file carries what standard input gave, the patient in progress
  // among it: a signal before it is in place removes it.
  const RemovedOnSignal unfinished(krz::handover_temporary_path(path));
  try {
    krz::write_common(area, path, permissions_for(area, path));
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
  return exit_status::kSuccess;
}

}  // namespace krzdata
