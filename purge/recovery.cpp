// Crash safety of the full purge: the station lock, the journal written once
// the first pass is durable, and the resumption of an interrupted purge.
#include "datafiles/catalogue.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "runtime/checksum.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_status.hpp"

namespace krz {
namespace {

using namespace statements;

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kPointer,
    catalogue::kTransactions, catalogue::kTransactions2, catalogue::kNewTransactions,
    catalogue::kNewTransactions2;

// The size of a file, or -1 when there is none.
std::int64_t size_of(const std::string& path) {
  return file_size_or_none(path);
}

[[noreturn]] void journal_mismatch(const std::string& what) {
  rt_raise(codes::kJournal, "an interrupted full purge cannot be finished: " + what +
                                "; nothing was changed (check the station with krzdata check)");
}

}  // namespace

std::string PurgeRun::trans_path(std::string_view bare_name) const {
  return std::string(common.trans_dir().view()) + std::string(bare_name);
}

void PurgeRun::lock_station() {
  station_lock.acquire(std::string(common.trans_dir().view()));
}

bool PurgeRun::find_journal() {
  journal = read_journal(std::string(common.trans_dir().view()));
  resuming = journal.has_value();
  return resuming;
}

// The first pass is complete: its files are made durable (line 253 flushed
// them) and the journal says the second pass may begin. From here on the
// purge only goes forward.
void PurgeRun::begin_second_pass() {
  sync_parent_directory(trans_path(kNewTransactions.name));
  PurgeJournal j;
  j.trans_size = size_of(trans_path(kNewTransactions.name));
  j.trans2_size = size_of(trans_path(kNewTransactions2.name));
  j.pointer_size = size_of(trans_path(kPointer.name));
  j.new_trans_next = decimal_to_long(new_trans_next);
  j.new_trans2_next = decimal_to_long(new_trans2_next);
  // The new files hold what the copy wrote, window after window: their
  // checksums are taken of those bytes, not read back from the files.
  j.trans_checksum = new_transaction_checksums[0];
  j.trans2_checksum = new_transaction_checksums[1];
  j.pointer_checksum = file_crc32c(trans_path(kPointer.name));
  j.transrec_checksum = old_transaction_checksums[0];
  j.transrc2_checksum = old_transaction_checksums[1];
  j.archive = archive_done;
  j.cleared_archive = cleared_archive_done;
  write_journal(std::string(common.trans_dir().view()), j);
  journal = j;
}

// Finishes a full purge whose first pass completed in an earlier run: the
// second pass again from POINTER while it exists (rewriting a patient's links
// from POINTER a second time gives the same records), then whatever steps of
// the file replacement are still to do.
void PurgeRun::resume_full_purge() {
  const PurgeFiles files = observe_purge_files(std::string(common.trans_dir().view()));
  check_journal_matches(files);
  finish_archives_of_journal();
  open_patient_files();
  new_trans_next = text_to_decimal(std::to_string(journal->new_trans_next));
  new_trans2_next = text_to_decimal(std::to_string(journal->new_trans2_next));
  // Lines 161, 162 and 273 are those of the same steps in an uninterrupted
  // run, so that an error here reports the line it would report there.
  line(161);
  if (files.old_file_left(0)) reopen_old_transaction_file(kTransactions);
  line(162);
  if (files.old_file_left(1)) reopen_old_transaction_file(kTransactions2);
  if (files.state() == InterruptedState::kSecondPassToDo) {
    second_pass();
    return;
  }
  line(273);
  rt.channels.close(kPatients.channel);
  rt.channels.close(kDates.channel);
  rt.channels.close(kAccounts.channel);
  replace_transaction_files();
}

// The old file is deleted through its channel once the second pass is done.
void PurgeRun::reopen_old_transaction_file(const catalogue::DataFile& old_file) {
  rt.channels.open(make_temp(trans_path(old_file.name)), old_file.record_length, old_file.channel);
}

// The files must be the ones the first pass left, in one of the states the
// replacement passes through; otherwise an operator must look first.
void PurgeRun::check_journal_matches(const PurgeFiles& files) const {
  const std::vector<std::string> mismatches =
      journal_mismatches(std::string(common.trans_dir().view()), files, *journal);
  if (!mismatches.empty()) journal_mismatch(mismatches.front());
}

}  // namespace krz
