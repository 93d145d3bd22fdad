// The work files of a full purge that failed before its journal was written:
// such a purge can only be begun again, and begun again it creates them
// empty, so they are removed before the error is handed on. On a full disk
// they hold the room the hand-over to ZAFAIL and the purge log need.
#include "purge/work_files.hpp"

#include <cerrno>
#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "purge/purge_archive.hpp"
#include "purgefiles/journal.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_status.hpp"
#include "runtime/system_calls.hpp"

namespace krz {

std::vector<std::string> transaction_work_files(const StationPaths& paths) {
  std::vector<std::string> files;
  for (const catalogue::TransactionFile& old_and_new : catalogue::kTransactionFiles) {
    files.push_back(paths.trans_file(old_and_new.new_file.name));
  }
  files.push_back(paths.trans_file(catalogue::kPointer.name));
  files.push_back(paths.trans_file(PurgeJournal::kFileName) + kReplacementSuffix);
  return files;
}

// Only what this run created, and never once a journal may stand on the
// disk: from then on a rerun finishes the purge from these very files.
void WorkFiles::remove() noexcept {
  if (!created_ || journal_) return;
  try {
    if (file_exists(paths_.trans_file(PurgeJournal::kFileName))) return;
    for (const std::string& file : transaction_work_files(paths_)) {
      // A directory at the name was never this run's: it stays.
      if (system_calls().unlink(file.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        std::fprintf(stderr, "krz: cannot remove %s: %s\n", file.c_str(),
                     failure_reason(errno).c_str());
      }
    }
    // An archive cut short is done again from the start, as the purge is.
    if (archive_.archiving()) archive_.remove_unfinished_archives();
  } catch (const std::exception& error) {
    // Left in place, the files are created anew by the next full purge.
    std::fprintf(stderr, "krz: work files kept: %s\n", error.what());
  }
}

}  // namespace krz
