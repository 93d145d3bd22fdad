// The work files of a full purge that failed before its journal was written:
// such a purge can only be begun again, and begun again it creates them
// empty, so they are removed before the error is handed on. On a full disk
// they hold the room the hand-over to ZAFAIL and the purge log need.
#include <cerrno>
#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "purge/purge_run.hpp"
#include "purgefiles/journal.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_status.hpp"
#include "runtime/system_calls.hpp"

namespace krz {

// Whatever a failed run left at these names is removed when the file is
// created, but a directory is never removed: a full purge that could not
// create its file there would stop half-way. It stops before it begins.
// BILLING is refused where it is created, in the second pass: the journal
// is written by then, and the next run finishes the purge once the
// directory is gone.
void PurgeRun::refuse_blocked_work_names() {
  const auto refusal = blocked_work_name_refusal(names_a_full_purge_creates(
      std::string(common.status_dir().view()), std::string(common.trans_dir().view())));
  if (refusal) rt_raise(refusal->code, refusal->text);
}

// Only what this run created, and never once a journal may stand on the
// disk: from then on a rerun finishes the purge from these very files.
void PurgeRun::remove_work_files() noexcept {
  if (!work_files_created || journal) return;
  try {
    if (file_exists(trans_path(PurgeJournal::kFileName))) return;
    const std::string unfinished_journal =
        std::string(PurgeJournal::kFileName) + PurgeJournal::kTemporarySuffix;
    for (std::string_view name :
         {catalogue::kNewTransactions.name, catalogue::kNewTransactions2.name,
          catalogue::kPointer.name, std::string_view(unfinished_journal)}) {
      const std::string file = trans_path(name);
      // A directory at the name was never this run's: it stays.
      if (system_calls().unlink(file.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        std::fprintf(stderr, "krz: cannot remove %s: %s\n", file.c_str(),
                     failure_reason(errno).c_str());
      }
    }
    // An archive cut short is done again from the start, as the purge is.
    if (archiving) remove_unfinished_archives();
  } catch (const std::exception& error) {
    // Left in place, the files are created anew by the next full purge.
    std::fprintf(stderr, "krz: work files kept: %s\n", error.what());
  }
}

}  // namespace krz
