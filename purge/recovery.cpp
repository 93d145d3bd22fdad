// Crash safety of the full purge: the station lock, the journal written once
// the first pass is durable, and the resumption of an interrupted purge.
#include "datafiles/catalogue.hpp"
#include "purge/error_codes.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"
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
  j.trans_checksum = file_crc32c(trans_path(kNewTransactions.name));
  j.trans2_checksum = file_crc32c(trans_path(kNewTransactions2.name));
  j.pointer_checksum = file_crc32c(trans_path(kPointer.name));
  j.transrec_checksum = old_transaction_checksums[0];
  j.transrc2_checksum = old_transaction_checksums[1];
  j.archive = archive_done;
  write_journal(std::string(common.trans_dir().view()), j);
  journal = j;
}

// Finishes a full purge whose first pass completed in an earlier run: the
// second pass again from POINTER while it exists (rewriting a patient's links
// from POINTER a second time gives the same records), then whatever steps of
// the file replacement are still to do.
void PurgeRun::resume_full_purge() {
  check_journal_matches();
  finish_archive_of_journal();
  open_patient_files();
  new_trans_next = text_to_decimal(std::to_string(journal->new_trans_next));
  new_trans2_next = text_to_decimal(std::to_string(journal->new_trans2_next));
  // Lines 161, 162 and 273 are those of the same steps in an uninterrupted
  // run, so that an error here reports the line it would report there.
  line(161);
  reopen_old_transaction_file(kTransactions, kNewTransactions);
  line(162);
  reopen_old_transaction_file(kTransactions2, kNewTransactions2);
  if (file_exists(trans_path(kPointer.name))) {
    second_pass();
    return;
  }
  line(273);
  rt.channels.close(kPatients.channel);
  rt.channels.close(kDates.channel);
  rt.channels.close(kAccounts.channel);
  replace_transaction_files();
}

// An old transaction file is still there while its new file bears the work
// name; once the new file is renamed, the name is the new file's.
void PurgeRun::reopen_old_transaction_file(const catalogue::DataFile& old_file,
                                           const catalogue::DataFile& new_file) {
  if (file_exists(trans_path(new_file.name)) && file_exists(trans_path(old_file.name))) {
    rt.channels.open(make_temp(trans_path(old_file.name)), old_file.record_length,
                     old_file.channel);
  }
}

// The files must be the ones the first pass left, in one of the states the
// replacement passes through; otherwise an operator must look first.
void PurgeRun::check_journal_matches() const {
  struct NewFile {
    std::string_view work_name, final_name;
    std::int64_t size;
  };
  const NewFile new_files[] = {{kNewTransactions.name, kTransactions.name, journal->trans_size},
                               {kNewTransactions2.name, kTransactions2.name, journal->trans2_size}};
  bool old_files_left = false;
  for (const NewFile& f : new_files) {
    std::int64_t work = size_of(trans_path(f.work_name));
    std::int64_t final = size_of(trans_path(f.final_name));
    if (work >= 0) {
      if (work != f.size) {
        journal_mismatch(std::string(f.work_name) + " has " + std::to_string(work) +
                         " bytes, the journal recorded " + std::to_string(f.size));
      }
      old_files_left = old_files_left || final >= 0;
    } else if (final != f.size) {
      journal_mismatch("neither " + std::string(f.work_name) + " nor a " +
                       std::string(f.final_name) + " of " + std::to_string(f.size) +
                       " bytes is there");
    }
  }
  std::int64_t pointer = size_of(trans_path(kPointer.name));
  if (pointer >= 0 && pointer != journal->pointer_size) {
    journal_mismatch("POINTER has " + std::to_string(pointer) + " bytes, the journal recorded " +
                     std::to_string(journal->pointer_size));
  }
  if (pointer < 0 && old_files_left) {
    journal_mismatch("POINTER is missing while old transaction files are still there");
  }
  check_journal_checksums();
}

// Files of the right sizes must also hold what they held: nothing may have
// been written to the old or the new files since the interruption.
void PurgeRun::check_journal_checksums() const {
  struct Pair {
    const catalogue::DataFile &old_file, &new_file;
    std::uint32_t old_checksum, new_checksum;
  };
  const Pair pairs[] = {
      {kTransactions, kNewTransactions, journal->transrec_checksum, journal->trans_checksum},
      {kTransactions2, kNewTransactions2, journal->transrc2_checksum, journal->trans2_checksum}};
  for (const Pair& p : pairs) {
    const std::string work = trans_path(p.new_file.name);
    const std::string final = trans_path(p.old_file.name);
    if (file_exists(work)) {
      expect_checksum(work, p.new_file.name, p.new_checksum, "the first pass wrote it");
      if (file_exists(final)) {
        expect_checksum(final, p.old_file.name, p.old_checksum, "the first pass ended");
      }
    } else {
      expect_checksum(final, p.old_file.name, p.new_checksum,
                      "the first pass wrote it as " + std::string(p.new_file.name));
    }
  }
  const std::string pointer = trans_path(kPointer.name);
  if (file_exists(pointer)) {
    expect_checksum(pointer, kPointer.name, journal->pointer_checksum, "the first pass wrote it");
  }
}

void PurgeRun::expect_checksum(const std::string& path, std::string_view name,
                               std::uint32_t recorded, const std::string& since) const {
  if (file_crc32c(path) == recorded) return;
  journal_mismatch(std::string(name) + " has changed since " + since +
                   " (its checksum is not the one the journal recorded)");
}

}  // namespace krz
