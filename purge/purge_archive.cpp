// The archive of what a purge destroys: what the clearing empties, before
// the first patient is cleared, and (a full purge) after the first pass
// every record of the old transaction files the copy did not number, read
// front to back once more, each in one compressed file in krz-archive beside
// IFKRZ and made durable before the step that destroys it.
#include "purge/purge_archive.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "datafiles/catalogue.hpp"
#include "datafiles/patient_record.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "runtime/checksum.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_status.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kTransactions,
    catalogue::kTransactions2;

constexpr std::string_view kArchiveSuffix = ".jsonl.gz";
// An archive being written; a run that never reached its journal leaves one.
constexpr std::string_view kUnfinishedSuffix = kUnfinishedArchiveSuffix;

[[noreturn]] void raise_io(const std::string& what, const std::string& path) {
  rt_raise(codes::kFileIo, what + " " + path + ": " + failure_reason(errno));
}

// "20240305-091402-full", by the machine's local time.
std::string archive_stem_at(std::chrono::system_clock::time_point when, std::string_view mode) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return std::string(text) + "-" + std::string(mode);
}

// Never wider than the files the archived values come from.
mode_t permissions_of(const std::vector<std::string>& files) {
  mode_t permissions = 0666;
  for (const std::string& file : files) {
    struct stat status;
    if (system_calls().stat(file.c_str(), &status) != 0) raise_io("cannot examine", file);
    permissions &= status.st_mode;
  }
  return permissions;
}

// Dropped records copied out of the files' caches, so that a compressor's
// thread makes their lines while the pass reads on. Each piece takes its
// whole room at once, and a record's place in it is a few bytes: the pieces
// in flight are most of the archive's memory.
class DroppedPiece {
 public:
  DroppedPiece() {
    slots_.reserve(kSlotBytes + catalogue::kLongestTransactionRecord);
    records_.reserve(kSlotBytes / kShortestRecord + 1);
  }
  void add(int file, std::int64_t record, std::span<const std::uint8_t> slot, std::int64_t patient,
           DropReason reason) {
    records_.push_back({static_cast<std::int32_t>(record), static_cast<std::uint32_t>(patient),
                        static_cast<std::uint32_t>(slots_.size()),
                        static_cast<std::uint16_t>(slot.size()), static_cast<std::uint8_t>(file),
                        reason});
    slots_.append(reinterpret_cast<const char*>(slot.data()), slot.size());
  }
  bool empty() const { return records_.empty(); }
  bool full() const { return slots_.size() >= kSlotBytes; }

  void write_lines(ArchiveWriter::PieceLines& lines) const {
    std::vector<SlotValue> values;
    for (const Copied& r : records_) {
      const auto* slot = reinterpret_cast<const std::uint8_t*>(slots_.data()) + r.offset;
      append_archive_line({r.file, r.record, {slot, r.size}, r.patient, r.reason}, values,
                          lines.text());
      lines.text() += '\n';
      lines.lines_added();
    }
  }

 private:
  // Lines are a few times the bytes of their slots.
  static constexpr std::size_t kSlotBytes = ArchiveWriter::kPieceBytes / 3;
  static constexpr std::size_t kShortestRecord =
      std::min(kTransactions.record_length, kTransactions2.record_length);
  struct Copied {
    std::int32_t record;
    std::uint32_t patient;
    std::uint32_t offset;
    std::uint16_t size;
    std::uint8_t file;
    DropReason reason;
  };
  std::vector<Copied> records_;
  std::string slots_;
};

// An archive name is taken when the archive or an unfinished one stands
// there (what another run left in the same second, or an operator's copy).
bool archive_name_taken(const std::string& path) {
  struct stat status;
  for (const std::string& name : {path, path + std::string(kUnfinishedSuffix)}) {
    if (system_calls().lstat(name.c_str(), &status) == 0) return true;
    if (errno != ENOENT) raise_io("cannot examine", name);
  }
  return false;
}

// The name of an archive's copy: "STEM.jsonl.gz", then "STEM-2.jsonl.gz",
// "STEM-3..." for the names a run within the same second, or anything else,
// took first.
std::string copy_name(const std::string& stem, int copy) {
  std::string name = stem;
  if (copy > 1) name.append("-").append(std::to_string(copy));
  return name.append(kArchiveSuffix);
}

// The first free copy name: an archive already there is never replaced, and
// the name a journal records is one the purge can still give its file.
std::string free_archive_name(const std::string& directory, const std::string& stem) {
  for (int copy = 1;; ++copy) {
    std::string name = copy_name(stem, copy);
    if (!archive_name_taken(directory + name)) return name;
  }
}

// A quick purge has no journal: its archive is made under the name of its
// start and then takes the first free one. The name it took.
std::string put_in_unused_place(const std::string& unfinished) {
  const std::string stem =
      unfinished.substr(0, unfinished.size() - kUnfinishedSuffix.size() - kArchiveSuffix.size());
  for (int copy = 1;; ++copy) {
    const std::string final_path = copy_name(stem, copy);
    if (system_calls().rename_noreplace(unfinished.c_str(), final_path.c_str()) == 0) {
      sync_parent_directory(final_path);
      return std::filesystem::path(final_path).filename().string();
    }
    if (errno != EEXIST) raise_io("cannot rename " + unfinished + " to", final_path);
  }
}

// Each dropped record that a chain reached takes its patient into the
// table: a cleared patient's whole chain, and the stretch of a kept chain
// before its start, are the records of the chain the copy did not number.
// PMAS is as the verification read it (nothing of the station changes before
// the journal), and with no defect every chain runs from its head to "END"
// and no two share a record: each entry is passed once.
void note_owners_of_dropped_records(Channels& channels, ChainTable& table) {
  std::vector<SlotValue> values;
  const std::int64_t records = channels.record_count(kPatients.channel);
  for (std::int64_t record = 2; record <= records; ++record) {
    const auto patient = read_patient_record(
        channels.peek_record(kPatients.channel, static_cast<std::int32_t>(record)), values);
    if (!patient || !patient->has_chain()) continue;
    const RecordPlace head = place_of_link(patient->head());
    if (!table.exists(head)) continue;
    for (ChainTable::Index at = table.index_of(head);
         at != ChainTable::kEnd && !table.numbered(at);) {
      const ChainTable::Index next = table.successor(at);
      table.give_owner(at, static_cast<std::uint32_t>(record - 1));
      at = next;
    }
  }
}

// A dropped record's patient, as the chains reach it, and whether the first
// pass noted that patient for the clearing.
DropReason drop_reason(const ChainTable& table, ChainTable::Index index,
                       const std::vector<bool>& cleared_patients) {
  // Invariant: every record a chain reached and the copy did not number was
  // given its patient.
  assert(table.owned(index) == table.reached(index));
  if (!table.owned(index)) return DropReason::kUnreached;
  const std::size_t record = std::size_t{table.owner(index)} + 1;
  const bool cleared = record < cleared_patients.size() && cleared_patients[record];
  return cleared ? DropReason::kPatientCleared : DropReason::kBeforeChainStart;
}

void hand_over(ArchiveWriter& writer, DroppedPiece& piece) {
  auto full = std::make_shared<const DroppedPiece>(std::move(piece));
  piece = DroppedPiece();
  writer.add_piece(ArchiveWriter::WriteLines(
      [full](ArchiveWriter::PieceLines& lines) { full->write_lines(lines); }));
}

}  // namespace

std::string PurgeArchive::archive_path(std::string_view name) const {
  return archive_path_in(paths_.status, name);
}

// The operator turns the archive on for a station by making the directory.
// One that cannot be looked at stops the purge: going on without the
// archive the station asked for would drop records with no copy.
bool PurgeArchive::wanted() const {
  return station_keeps_archive(paths_.status);
}

bool PurgeArchive::decide_for_full_purge() {
  archiving_ = wanted();
  return archiving_;
}

// What a run that failed before its journal left: the purge is done again
// from the start, and so is its archive.
void PurgeArchive::remove_unfinished_archives() const {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(archive_path(""), error)) {
    const std::string path = entry.path().string();
    if (!path.ends_with(std::string(kArchiveSuffix) + std::string(kUnfinishedSuffix))) continue;
    if (system_calls().unlink(path.c_str()) != 0 && errno != ENOENT) {
      raise_io("cannot remove", path);
    }
  }
  if (error) {
    rt_raise(codes::kFileIo,
             "cannot list " + archive_path("") + ": " + failure_reason(error.value()));
  }
}

// Every record of the old files that no new file holds, in file order; the
// file complete and flushed, and its name too, before the journal is written.
void PurgeArchive::archive_dropped_records(Channels& channels, ChainTable& table,
                                           const std::vector<bool>& cleared_patients) {
  if (!archiving_) return;
  note_owners_of_dropped_records(channels, table);
  // What earlier runs left unfinished went when the clearing was archived.
  const std::string name = free_archive_name(archive_path(""), archive_stem_at(run_start_, "full"));
  const std::string unfinished = archive_path(name) + std::string(kUnfinishedSuffix);
  std::vector<std::string> old_files;
  for (const catalogue::TransactionFile& old_and_new : catalogue::kTransactionFiles) {
    old_files.push_back(paths_.trans_file(old_and_new.old_file.name));
  }
  ArchiveWriter writer(unfinished, permissions_of(old_files));
  DroppedPiece piece;
  for (int file = 0; file < 2; ++file) {
    const int old_channel = catalogue::transaction_file(file).old_file.channel;
    for (std::int64_t record = 1; record <= table.record_count(file); ++record) {
      const ChainTable::Index index = table.index_of({file, record});
      if (table.numbered(index)) continue;
      const DropReason reason = drop_reason(table, index, cleared_patients);
      const std::uint32_t patient = table.owned(index) ? table.owner(index) : 0;
      const auto slot = channels.peek_record(old_channel, static_cast<std::int32_t>(record));
      piece.add(file, record, slot, patient, reason);
      if (piece.full()) hand_over(writer, piece);
    }
  }
  if (!piece.empty()) hand_over(writer, piece);
  const ArchiveSeal seal = writer.finish();
  sync_parent_directory(unfinished);
  dropped_ = JournalArchive{name, seal.size, seal.checksum};
}

// The journal names the archives: they take their final names, which
// krzdata lists, only now, so that a rerun before the journal never finds
// an archive of a purge that did not happen.
void PurgeArchive::put_archives_in_place() {
  for (const std::optional<JournalArchive>& archive : {dropped_, cleared_}) {
    if (archive) put_archive_in_place(*archive);
  }
  if (dropped_) logged_name_ = dropped_->name;
}

void PurgeArchive::put_archive_in_place(const JournalArchive& archive) const {
  const std::string final_path = archive_path(archive.name);
  const std::string unfinished = final_path + std::string(kUnfinishedSuffix);
  if (system_calls().rename_noreplace(unfinished.c_str(), final_path.c_str()) != 0) {
    raise_io("cannot rename " + unfinished + " to", final_path);
  }
  sync_parent_directory(final_path);
}

// A resumed purge: each archive the journal names must be there, whole,
// under its final name or still unfinished; all are judged before the
// first is put in place, so that a refusal changes nothing.
void PurgeArchive::finish_archives_of_journal(const PurgeJournal& journal) {
  dropped_ = journal.archive;
  cleared_ = journal.cleared_archive;
  std::vector<JournalArchive> unfinished;
  for (const JournalArchive& archive : journal_archives(journal)) {
    if (!archive_in_place(archive)) unfinished.push_back(archive);
  }
  for (const JournalArchive& archive : unfinished) put_archive_in_place(archive);
  if (dropped_) logged_name_ = dropped_->name;
}

// True when the archive bears its final name already, false when it is
// still unfinished; "JR" when neither name holds the file the journal
// recorded.
bool PurgeArchive::archive_in_place(const JournalArchive& archive) const {
  const std::string final_path = archive_path(archive.name);
  switch (judge_journal_archive(final_path, archive)) {
    case JournalArchiveState::kInPlace:
      return true;
    case JournalArchiveState::kUnfinishedWhole:
      return false;
    case JournalArchiveState::kNotTheRecordedOne:
      break;
  }
  rt_raise(codes::kJournal, journal_archive_refusal(final_path, archive));
}

// ---------------------------------------------------------------------------
// The clearing of the first pass
// ---------------------------------------------------------------------------

// Before the first patient is cleared, the links and account values the
// clearing empties are in the archive, flushed with its directory. A quick
// purge, which has no journal, clears at once: its archive takes its final
// name first, and a rerun after an interruption archives the patients still
// to clear. A full purge clears after its journal: its archive stays
// unfinished until the journal names it, beside the archive of the dropped
// records, so that a purge that never reached its journal leaves none.
void PurgeArchive::archive_clearing(bool full_purge, ClearingLines& clearing) {
  if (clearing.empty()) return;
  if (full_purge) {
    const std::string name =
        free_archive_name(archive_path(""), archive_stem_at(run_start_, "full-cleared"));
    const ArchiveSeal seal =
        write_clearing(archive_path(name) + std::string(kUnfinishedSuffix), clearing);
    cleared_ = JournalArchive{name, seal.size, seal.checksum};
    return;
  }
  const std::string unfinished = archive_path(archive_stem_at(run_start_, "quick")) +
                                 std::string(kArchiveSuffix) + std::string(kUnfinishedSuffix);
  write_clearing(unfinished, clearing);
  logged_name_ = put_in_unused_place(unfinished);
}

// One line per patient noted, the file and its directory flushed.
ArchiveSeal PurgeArchive::write_clearing(const std::string& unfinished,
                                         ClearingLines& clearing) const {
  ArchiveWriter writer(
      unfinished, permissions_of({paths_.data_file(kPatients.name), paths_.data_file(kDates.name),
                                  paths_.trans_file(kAccounts.name)}));
  writer.add_member(clearing.lines());
  const ArchiveSeal seal = writer.finish();
  sync_parent_directory(unfinished);
  return seal;
}

}  // namespace krz
