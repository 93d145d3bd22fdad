// The scratch copy of a station for krzdata preview: a scratch directory
// holding copies of the files a purge reads and writes, and a hand-over file
// that points the purge at them, so that a run there changes nothing of the
// station itself.
#pragma once

#include <optional>
#include <string>

#include "purge/program_slots.hpp"

namespace krzdata {

// Where a station's files lie: the prefixes of its hand-over file, each
// joined directly with a bare name as krz joins them.
struct StationPrefixes {
  std::string status;
  std::string data;
  std::string trans;
};

class ScratchStation {
 public:
  // Copies the files of the station the area names into directory (a
  // ScratchDirectory, whose owner removes it), and writes the area there as
  // the copy's hand-over file. ToolError when the station is in use by a
  // purge, or a file cannot be read or copied.
  ScratchStation(krz::PurgeCommonArea& area, const std::string& directory);
  ScratchStation(const ScratchStation&) = delete;
  ScratchStation& operator=(const ScratchStation&) = delete;

  const StationPrefixes& original() const { return original_; }
  // The prefix of every file of the copy (one directory for all three).
  const std::string& prefix() const { return prefix_; }
  const std::string& today() const { return today_; }
  // The text with each path of the copy as the station's own path, so that
  // a message of the run names the file as a run at the station would.
  std::string as_station_paths(const std::string& text) const;
  // Whether the station holds the journal of an interrupted full purge.
  bool has_journal() const { return has_journal_; }

 private:
  void copy_files();
  void write_handover(krz::PurgeCommonArea& area) const;

  std::string prefix_;
  StationPrefixes original_;
  std::string today_;
  bool has_journal_ = false;
};

}  // namespace krzdata
