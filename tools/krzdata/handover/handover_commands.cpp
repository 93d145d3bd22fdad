// krzdata handover show / write / move-to: the station's hand-over file as
// JSON, read by the suite's own parser, written from JSON or with its
// directories moved by the suite's own writer.
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>

#include "datafiles/catalogue.hpp"
#include "handover_json.hpp"
#include "linkage/handover_file.hpp"
#include "linkage/handover_name.hpp"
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

// Puts the file in place as krz would hand it over, under the lock of the
// station it names, the old one kept in krzdata-backup/.
void replace_handover(const krz::PurgeCommonArea& area, const std::string& path) {
  // Replacing a station's hand-over file is changing the station.
  std::optional<StationGuard> lock;
  Backup backup;
  if (std::filesystem::exists(path)) {
    lock.emplace(lock_prefix(area, path));
    backup.keep(path);
  }
  // The new file carries the patient in progress among its slots: a signal
  // before it is in place removes it.
  const RemovedOnSignal unfinished(krz::handover_temporary_path(path));
  try {
    krz::write_common(area, path, permissions_for(area, path));
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
}

// The go-record's program, empty when there is none.
std::string parse_handover_file(const std::string& path, krz::PurgeCommonArea& area) {
  const MappedFile file(path);
  return std::string(krz::parse_handover(file.bytes(), area, path).view());
}

// The directory slots, by the names show gives them.
struct DirectorySlot {
  const char* name;
  krz::StringVar& (krz::PurgeCommonArea::*slot)();
};
constexpr DirectorySlot kDirectorySlots[] = {
    {"program_dir", &krz::PurgeCommonArea::program_dir},
    {"status_dir", &krz::PurgeCommonArea::status_dir},
    {"data_dir", &krz::PurgeCommonArea::data_dir},
    {"trans_dir", &krz::PurgeCommonArea::trans_dir},
};

// The absolute prefix of a directory, as a hand-over file names it.
std::string absolute_prefix(const std::string& dir) {
  std::string text = std::filesystem::absolute(dir).lexically_normal().string();
  return text.ends_with('/') ? text : text + "/";
}

}  // namespace

// Parses the file's bytes without loading it: the loader deletes the file
// after reading it, which is right for a program that starts, never for a
// look at a station. A damaged file fails with the parser's "CC" text.
int handover_show_command(const std::string& path) {
  krz::PurgeCommonArea area;
  const std::string go_program = parse_handover_file(path, area);
  Output out;
  out.line(common_to_json(area, go_program).dump(2));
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
  replace_handover(area, path);
  return exit_status::kSuccess;
}

int handover_move_to_command(const std::string& dir, const std::string& from) {
  if (!std::filesystem::is_directory(dir)) throw ToolError(dir + " is not a directory");
  const std::string path = directory_prefix(dir) + krz::HandoverName().name();
  krz::PurgeCommonArea area;
  const std::string go_program = parse_handover_file(path, area);
  if (!go_program.empty()) {
    // The writer writes no go-record: the file would start another program.
    throw ToolError(path + " names the program " + go_program + " to start at once; not moved");
  }
  const std::string old_prefix =
      from.empty() ? std::string(area.status_dir().view()) : absolute_prefix(from);
  const std::string new_prefix = absolute_prefix(dir);
  if (old_prefix.empty() || old_prefix.front() != '/') {
    throw ToolError(path + " names no absolute status directory to move from; give --from DIR");
  }
  Output out;
  if (old_prefix == new_prefix) {
    out.line(path + " already names " + new_prefix + "; not changed");
    out.flush();
    return exit_status::kSuccess;
  }
  bool moved = false;
  for (const DirectorySlot& d : kDirectorySlots) {
    krz::StringVar& slot = (area.*d.slot)();
    const std::string value(slot.view());
    if (!value.starts_with(old_prefix)) {
      out.line(std::string(d.name) + ": " + value + " (left)");
      continue;
    }
    const std::string moved_value = new_prefix + value.substr(old_prefix.size());
    out.line(std::string(d.name) + ": " + value + " -> " + moved_value);
    slot = krz::StringVar(moved_value);
    moved = true;
  }
  if (moved) replace_handover(area, path);
  out.line(moved ? path + " now names " + new_prefix
                 : "no directory lies under " + old_prefix + "; not changed");
  out.flush();
  return moved ? exit_status::kSuccess : exit_status::kFailure;
}

}  // namespace krzdata
