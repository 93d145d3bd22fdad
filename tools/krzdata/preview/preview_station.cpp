// Where the preview's station comes from: its hand-over file, or the
// command line.
#include "preview_station.hpp"

#include <filesystem>

#include "linkage/handover_parser.hpp"
#include "shared/mapped_file.hpp"
#include "shared/station_guard.hpp"
#include "shared/tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

// Fills area from the hand-over file at path. The parser returns the program the file asks krz to
// start; a non-empty name is refused, since such a run would not purge and there is nothing to
// preview.
void read_handover(const std::string& path, krz::PurgeCommonArea& area) {
  const MappedFile handover(path);
  try {
    const krz::StringVar go_program = krz::parse_handover(handover.bytes(), area, path);
    if (!go_program.view().empty()) {
      throw ToolError(path + " names the program " + std::string(go_program.view()) +
                      ": krz would start it at once and not purge");
    }
  } catch (const krz::RuntimeError& e) {
    // Parse failures leave here as ToolError, the type this file uses for its other refusals.
    throw ToolError(e.text());
  }
}

// A run handed over by nobody: the directories as prefixes, as a hand-over
// file holds them.
void set_directories(const CheckOptions& station, krz::PurgeCommonArea& area) {
  // File names are appended to these slots with no separator, so a plain directory would run into
  // the name.
  area.status_dir() = krz::StringVar(directory_prefix(station.status_dir));
  area.data_dir() = krz::StringVar(directory_prefix(station.data_dir));
  area.trans_dir() = krz::StringVar(directory_prefix(station.trans_dir));
}

// Whether the station comes from its hand-over file: the one named, or the
// one in DIR when it is there.
bool from_handover(const PreviewOptions& options) {
  const std::string& path = options.station.handover;
  std::error_code error;
  // A file given with --handover counts even when it is missing, so that preview_station_fault
  // reports it instead of falling back to the directories.
  return !path.empty() && (options.handover_given || std::filesystem::exists(path, error));
}

}  // namespace

// Returns the reason the station cannot be previewed, or an empty string when these checks pass;
// the contents of a hand-over file are not looked at here.
std::string preview_station_fault(const PreviewOptions& options) {
  const CheckOptions& station = options.station;
  std::error_code error;
  if (from_handover(options)) {
    // Can only fail for a file given with --handover: otherwise from_handover has just seen it
    // exist.
    return std::filesystem::exists(station.handover, error)
               ? std::string()
               : "no hand-over file " + station.handover;
  }
  if (station.today.empty()) {
    return (station.handover.empty() ? std::string("no hand-over file was named")
                                     : "no hand-over file " + station.handover) +
           ": give --today MMDDYY (or the hand-over file with --handover)";
  }
  if (station.data_dir.empty() || station.trans_dir.empty()) {
    return "give DIR, or both --data-dir and --trans-dir, or --handover";
  }
  for (const std::string* dir : {&station.data_dir, &station.trans_dir, &station.status_dir}) {
    if (!std::filesystem::is_directory(*dir, error)) return "no directory " + *dir;
  }
  return {};
}

void preview_station(const PreviewOptions& options, krz::PurgeCommonArea& area) {
  if (const std::string fault = preview_station_fault(options); !fault.empty()) {
    throw ToolError(fault);
  }
  const CheckOptions& station = options.station;
  if (from_handover(options)) {
    read_handover(station.handover, area);
    // Has to follow read_handover, which fills the area from the file, so that --today wins over
    // the file's date.
    if (!station.today.empty()) area.today_date() = krz::StringVar(station.today);
    return;
  }
  set_directories(station, area);
  // Not empty here: without a hand-over file, preview_station_fault has already refused a missing
  // date.
  area.today_date() = krz::StringVar(station.today);
}

}  // namespace krzdata
