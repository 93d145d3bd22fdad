// The archives of a station: which files of its krz-archive directory are
// archives, in the order the purges wrote them, and their lines read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krzdata {

// What an archive's name says: "20240305-091402-full-cleared-2.jsonl.gz" is
// the second archive of the clearing of a full purge started at that second.
struct ArchiveName {
  enum class Mode { kQuick, kFullCleared, kFull };
  std::string file;   // the name in the directory
  std::string stamp;  // "20240305-091402"
  Mode mode = Mode::kFull;
  int copy = 1;  // 2 for a name that ends in "-2"

  bool of_full_purge() const { return mode != Mode::kQuick; }
  // "full", "full-cleared" or "quick", with "-2" and on for a later copy.
  std::string mode_text() const;
  // "2024-03-05 09:14:02".
  std::string when() const;
};

// The name of an archive, or nothing for any other name.
std::optional<ArchiveName> parse_archive_name(std::string_view file);

// A name taken within the same second gets "-2", "-3": names sort by time
// only up to that copy. Archives are ordered by their time, then their copy;
// a full purge archives the patients it clears before what it drops.
bool written_before(const ArchiveName& a, const ArchiveName& b);

// The directory of the station's archives (beside IFKRZ); ToolError when
// the station keeps none.
std::string archive_directory(const std::string& status_dir);

// Every archive of the directory, oldest first; files of other names (and
// the unfinished ".part" files of a purge under way) are no archives.
std::vector<ArchiveName> archives_in(const std::string& directory);

// One line of an archive, as kept and as JSON.
struct ArchiveLine {
  std::size_t number = 0;  // from 1
  std::string text;
  nlohmann::json value;
};

// The lines of the archive file that keep takes (every line without it);
// ToolError naming the file (and the line) when it cannot be read, is not a
// whole compressed stream or holds a line that is not an archive line.
std::vector<ArchiveLine> read_archive(const std::string& path,
                                      const std::function<bool(const ArchiveLine&)>& keep = {});

// The patient an archive line names; 0 for a record no chain reached.
std::int64_t patient_of(const ArchiveLine& line);

}  // namespace krzdata
