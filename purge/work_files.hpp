// The work files of a full purge (TRANS, TRANS2, POINTER, the unfinished
// journal and archives) and whether this run may still remove them: only
// what it created, and never once its journal may stand on the disk.
#pragma once

#include <string>
#include <vector>

#include "purgefiles/station_paths.hpp"

namespace krz {

class PurgeArchive;

// The work files a full purge creates in the transaction directory, in the
// order it creates them: TRANS, TRANS2, POINTER and the unfinished journal.
std::vector<std::string> transaction_work_files(const StationPaths& paths);

class WorkFiles {
 public:
  WorkFiles(const StationPaths& paths, const PurgeArchive& archive)
      : paths_(paths), archive_(archive) {}

  // This run is creating TRANS, TRANS2 and POINTER, the station verified
  // and its numbers known to fit: the first pass may write them.
  void note_created() { created_ = true; }
  bool may_be_written() const { return created_; }
  // The journal is being written: from here on a rerun finishes the purge
  // from these very files.
  void note_journal() { journal_ = true; }

  // Before an error is handed on: a purge that must begin again creates
  // them anew, and on a full disk they hold the room the hand-over needs.
  void remove() noexcept;

 private:
  const StationPaths& paths_;
  const PurgeArchive& archive_;
  bool created_ = false;
  bool journal_ = false;
};

}  // namespace krz
