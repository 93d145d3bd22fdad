// Crash safety of the full purge: the journal written once the first pass
// is durable, and the resumption of an interrupted purge.
#include "purge/resumption.hpp"

#include "datafiles/catalogue.hpp"
#include "purge/master_records.hpp"
#include "purge/purge_archive.hpp"
#include "purge/second_pass.hpp"
#include "purge/statements.hpp"
#include "purge/transaction_file_steps.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "runtime/checksum.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_status.hpp"

namespace krz {
namespace {

using namespace statements;

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kPointer,
    catalogue::kNewTransactions;

// The size of a file, or -1 when there is none.
std::int64_t size_of(const std::string& path) {
  return file_size_or_none(path);
}

[[noreturn]] void journal_mismatch(const std::string& what) {
  rt_raise(codes::kJournal, "an interrupted full purge cannot be finished: " + what +
                                "; nothing was changed (check the station with krzdata check)");
}

}  // namespace

// Its files are made durable, their names too; from here on the purge only
// goes forward.
void write_first_pass_journal(const StationPaths& paths, const NextNumbers& numbers,
                              const CopiedChecksums& copied, const VerifiedStation& verified,
                              const PurgeArchive& archive) {
  sync_parent_directory(paths.trans_file(kNewTransactions.name));
  PurgeJournal j;
  for (int file = 0; file < 2; ++file) {
    const JournalOfFile& of_file = kJournalOfFiles[file];
    j.*of_file.new_size =
        size_of(paths.trans_file(catalogue::transaction_file(file).new_file.name));
    j.*of_file.next_number = decimal_to_long(numbers.of[file]);
    // The new files hold what the copy wrote, window after window: their
    // checksums are taken of those bytes, not read back from the files.
    j.*of_file.new_checksum = copied.of[file];
    j.*of_file.old_checksum = verified.checksums[file];
  }
  j.pointer_size = size_of(paths.trans_file(kPointer.name));
  j.pointer_checksum = file_crc32c(paths.trans_file(kPointer.name));
  j.archive = archive.dropped();
  j.cleared_archive = archive.cleared();
  write_journal(paths.trans, j);
}

void PurgeResumption::run() {
  Channels& channels = run_.rt.channels;
  const PurgeFiles files = observe_purge_files(run_.paths.trans);
  check_journal_matches(files);
  archive_.finish_archives_of_journal(journal_);
  header_ = open_patient_files(channels, run_.paths, true);
  for (int file = 0; file < 2; ++file) {
    numbers_.of[file] =
        text_to_decimal(std::to_string(journal_.*kJournalOfFiles[file].next_number));
  }
  // Lines 161, 162 and 273 are those of the same steps in an uninterrupted
  // run, so that an error here reports the line it would report there.
  for (int file = 0; file < 2; ++file) {
    line(kTransactionFileLines[file].open_old);
    if (files.old_file_left(file)) open_old_transaction_file(channels, run_.paths, file);
  }
  if (files.state() == InterruptedState::kSecondPassToDo) {
    SecondPass(run_, header_, numbers_).run();
    return;
  }
  line(273);
  channels.close(kPatients.channel);
  channels.close(kDates.channel);
  channels.close(kAccounts.channel);
  replace_transaction_files(run_, numbers_);
}

// The files must be the ones the first pass left, in one of the states the
// replacement passes through; otherwise an operator must look first.
void PurgeResumption::check_journal_matches(const PurgeFiles& files) const {
  const std::vector<std::string> mismatches = journal_mismatches(run_.paths.trans, files, journal_);
  if (!mismatches.empty()) journal_mismatch(mismatches.front());
}

}  // namespace krz
