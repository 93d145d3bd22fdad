// The state of a full purge interrupted after its first pass, observed from
// the files of the transaction directory: the one place that works it out,
// for the resume, the replacement of the files and krzdata check.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "purgefiles/journal.hpp"

namespace krz {

// Where an interrupted purge stands in the table of the design notes.
enum class InterruptedState {
  kSecondPassToDo,  // S2, S3: POINTER is there; the second pass again from it
  kRenamesToDo,     // S4: POINTER gone, a new file still bears its work name
  kStatusToDo,      // S5, S6: the new files bear their final names
};

// Which of the files a purge passes through are there. Index 0 is the
// first transaction file, 1 the second.
struct PurgeFiles {
  bool work_name[2] = {false, false};   // TRANS, TRANS2
  bool final_name[2] = {false, false};  // TRANSREC, TRANSRC2
  bool pointer = false;

  // An old file is still there while its new file bears the work name; once
  // the new file is renamed, the final name is the new file's.
  bool old_file_left(int file) const { return work_name[file] && final_name[file]; }
  bool any_old_file_left() const { return old_file_left(0) || old_file_left(1); }
  InterruptedState state() const;
};

// The files of the transaction directory, prefix joined directly with the
// names. Cheap: no file is read.
PurgeFiles observe_purge_files(const std::string& trans_prefix);

// Everything that keeps the files from being the ones the journal recorded
// in one of the states the replacement passes through, one text each; empty
// when the next run can finish the purge. Sizes first; a file of the size
// recorded must also hold what it held (its CRC-32C).
std::vector<std::string> journal_mismatches(const std::string& trans_prefix,
                                            const PurgeFiles& files, const PurgeJournal& journal);

// The archives a full purge keeps lie in this directory beside IFKRZ; one
// being written bears its final name with this suffix.
inline constexpr std::string_view kArchiveDirectoryName = "krz-archive";
inline constexpr std::string_view kUnfinishedArchiveSuffix = ".part";
// The path of the archive name under the status directory's prefix.
std::string archive_path_in(const std::string& status_prefix, std::string_view name);

// Whether the station keeps an archive: the operator turns it on by making
// the directory. "IO" when the name cannot be looked at: going on without the
// archive the station asked for would drop records with no copy.
bool station_keeps_archive(const std::string& status_prefix);

// The archives the journal names, in the order a resumed purge judges them
// and puts them in place: that of the dropped records, then that of the
// clearing.
std::vector<JournalArchive> journal_archives(const PurgeJournal& journal);

// Where an archive the journal recorded stands: under its final name as the
// journal recorded it (size and CRC-32C), or still unfinished and whole, to
// be renamed (the final name free); neither is a refusal ("JR") whose text
// journal_archive_refusal gives.
enum class JournalArchiveState { kInPlace, kUnfinishedWhole, kNotTheRecordedOne };
JournalArchiveState judge_journal_archive(const std::string& final_path,
                                          const JournalArchive& archive);
std::string journal_archive_refusal(const std::string& final_path, const JournalArchive& archive);

// A full purge interrupted in its second pass whose journal is gone, as the
// files show it: TRANS and TRANS2 are there without a journal, and so is
// POINTER, or a link names a record past its old file's end which the new
// file of its selector holds (the second pass had already patched it). TRANS and TRANS2 alone show
// nothing: a run stopped in its first pass leaves them too. missing_places: places that links name
// and the old files do not have, as the verification found them (the furthest of each file is
// enough).
bool journal_seems_lost(const std::string& trans_prefix,
                        std::span<const RecordPlace> missing_places);

}  // namespace krz
