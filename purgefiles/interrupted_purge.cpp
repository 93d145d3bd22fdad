// The state of an interrupted full purge: which files are there, and whether
// they are the ones its journal recorded.
#include "purgefiles/interrupted_purge.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "datafiles/catalogue.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/checksum.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/file_status.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

using catalogue::kPointer;

// The station's paths of the transaction directory alone: the only files
// the interrupted state looks at.
StationPaths trans_paths(const std::string& trans_prefix) {
  // Only the transaction prefix is set, so nothing but trans_file may be asked of the result.
  StationPaths paths;
  paths.trans = trans_prefix;
  return paths;
}

// Gives, for instance, "POINTER has 100 bytes, the journal recorded 120".
std::string bytes_recorded(std::string_view name, std::int64_t size, std::int64_t recorded) {
  return std::string(name) + " has " + std::to_string(size) + " bytes, the journal recorded " +
         std::to_string(recorded);
}

// The since text must complete the phrase "has changed since", as "the first pass ended" does.
std::string changed_since(std::string_view name, const std::string& since) {
  return std::string(name) + " has changed since " + since +
         " (its checksum is not the one the journal recorded)";
}

// The sizes of one transaction file: its new file bears its work name with
// the size recorded, or the final name with it once renamed.
void judge_sizes(const StationPaths& paths, int file, const PurgeJournal& j,
                 std::vector<std::string>& mismatches) {
  const catalogue::TransactionFile& p = catalogue::transaction_file(file);
  // kJournalOfFiles holds pointers to the journal's members, so the same code reads the fields of
  // either file.
  const std::int64_t recorded = j.*kJournalOfFiles[file].new_size;
  const std::int64_t work = file_size_or_none(paths.trans_file(p.new_file.name));
  // A negative size means no such file; an empty file has size 0 and counts as there. While the
  // work name exists, the final name still belongs to the old file, so its size is not compared
  // with the new one's.
  if (work >= 0) {
    if (work != recorded) mismatches.push_back(bytes_recorded(p.new_file.name, work, recorded));
    return;
  }
  // With the work name gone, the new file must already bear the final name. A missing file gives a
  // negative size, which differs from the recorded one and is reported too.
  if (file_size_or_none(paths.trans_file(p.old_file.name)) != recorded) {
    mismatches.push_back("neither " + std::string(p.new_file.name) + " nor a " +
                         std::string(p.old_file.name) + " of " + std::to_string(recorded) +
                         " bytes is there");
  }
}

// Files of the right sizes must also hold what they held: nothing may have
// been written to the old or the new files since the interruption.
void judge_contents(const StationPaths& paths, int file, const PurgeJournal& j,
                    const PurgeFiles& files, std::vector<std::string>& mismatches) {
  const catalogue::TransactionFile& p = catalogue::transaction_file(file);
  const JournalOfFile& recorded = kJournalOfFiles[file];
  const std::string work = paths.trans_file(p.new_file.name);
  const std::string final = paths.trans_file(p.old_file.name);
  // The work name tells which file the final name holds. While it exists, the final name is the
  // old file and is held against the old checksum; once it is gone, the final name is the new file
  // and must have the new checksum.
  if (files.work_name[file]) {
    if (file_crc32c(work) != j.*recorded.new_checksum) {
      mismatches.push_back(changed_since(p.new_file.name, "the first pass wrote it"));
    }
    // An old file that is no longer there is no mismatch here; only one that is present must be
    // unchanged.
    if (files.final_name[file] && file_crc32c(final) != j.*recorded.old_checksum) {
      mismatches.push_back(changed_since(p.old_file.name, "the first pass ended"));
    }
  } else if (file_crc32c(final) != j.*recorded.new_checksum) {
    mismatches.push_back(changed_since(
        p.old_file.name, "the first pass wrote it as " + std::string(p.new_file.name)));
  }
}

}  // namespace

// The order of the tests matters: while POINTER exists the second pass is still to do, whatever
// the work names show. Without it, a single remaining work name means renames are left, and with
// neither only the status remains.
InterruptedState PurgeFiles::state() const {
  if (pointer) return InterruptedState::kSecondPassToDo;
  if (work_name[0] || work_name[1]) return InterruptedState::kRenamesToDo;
  return InterruptedState::kStatusToDo;
}

// Records presence only, at the moment of the call; sizes and contents are judged separately
// against the journal.
PurgeFiles observe_purge_files(const std::string& trans_prefix) {
  const StationPaths paths = trans_paths(trans_prefix);
  PurgeFiles files;
  for (int file : {0, 1}) {
    const catalogue::TransactionFile& p = catalogue::transaction_file(file);
    files.work_name[file] = file_exists(paths.trans_file(p.new_file.name));
    files.final_name[file] = file_exists(paths.trans_file(p.old_file.name));
  }
  files.pointer = file_exists(paths.trans_file(kPointer.name));
  return files;
}

// Works in two stages: sizes first, then checksums, which are taken only when every size fits. An
// empty result means that nothing differed; otherwise the list names all the differences of the
// stage that found them.
std::vector<std::string> journal_mismatches(const std::string& trans_prefix,
                                            const PurgeFiles& files, const PurgeJournal& journal) {
  const StationPaths paths = trans_paths(trans_prefix);
  std::vector<std::string> mismatches;
  for (int file : {0, 1}) judge_sizes(paths, file, journal, mismatches);
  const std::int64_t pointer = file_size_or_none(paths.trans_file(kPointer.name));
  if (pointer >= 0 && pointer != journal.pointer_size) {
    mismatches.push_back(bytes_recorded(kPointer.name, pointer, journal.pointer_size));
  }
  // A missing POINTER is acceptable only once no old transaction file is left, so its absence
  // alone is not a mismatch.
  if (pointer < 0 && files.any_old_file_left()) {
    mismatches.push_back("POINTER is missing while old transaction files are still there");
  }
  // A file of another size has changed already: its checksum says no more.
  if (!mismatches.empty()) return mismatches;
  for (int file : {0, 1}) {
    judge_contents(paths, file, journal, files, mismatches);
  }
  if (files.pointer && file_crc32c(paths.trans_file(kPointer.name)) != journal.pointer_checksum) {
    mismatches.push_back(changed_since(kPointer.name, "the first pass wrote it"));
  }
  return mismatches;
}

// Without a journal, two new files under their work names are the first sign, and both must be
// there. Then either POINTER still exists, or one of the places missing from the current files
// lies inside a new file.
bool journal_seems_lost(const std::string& trans_prefix,
                        std::span<const RecordPlace> missing_places) {
  const StationPaths paths = trans_paths(trans_prefix);
  if (file_exists(paths.trans_file(PurgeJournal::kFileName))) return false;
  const PurgeFiles files = observe_purge_files(trans_prefix);
  if (!files.work_name[0] || !files.work_name[1]) return false;
  if (files.pointer) return true;
  for (const RecordPlace& place : missing_places) {
    const catalogue::DataFile& new_file = catalogue::transaction_file(place.file).new_file;
    const std::int64_t size = file_size_or_none(paths.trans_file(new_file.name));
    // Records count from 1, so record n ends at byte n times the record length. With records of
    // 100 bytes and a file of 1000, record 10 lies inside and record 11 does not. A missing file
    // has a negative size and so holds no record; the lower bound keeps record 0 from fitting any
    // file.
    if (place.record >= 1 && place.record * new_file.record_length <= size) return true;
  }
  return false;
}

// The prefix is joined as it stands, so it must bring its own separator. An empty name gives the
// directory itself, with a slash at the end.
std::string archive_path_in(const std::string& status_prefix, std::string_view name) {
  return status_prefix + std::string(kArchiveDirectoryName) + "/" + std::string(name);
}

bool station_keeps_archive(const std::string& status_prefix) {
  struct stat status;
  const std::string dir = archive_path_in(status_prefix, "");
  if (system_calls().stat(dir.c_str(), &status) != 0) {
    // Only a missing directory means that no archive is kept. Any other failure leaves the
    // question open, so it is raised instead of being answered with no.
    if (errno == ENOENT) return false;
    rt_raise(codes::kFileIo, "cannot examine " + dir + ": " + failure_reason(errno));
  }
  return S_ISDIR(status.st_mode);
}

// Returns copies of the archives the journal has, none to two, the purge's own before the one of
// cleared patients.
std::vector<JournalArchive> journal_archives(const PurgeJournal& journal) {
  std::vector<JournalArchive> archives;
  for (const std::optional<JournalArchive>& archive : {journal.archive, journal.cleared_archive}) {
    if (archive) archives.push_back(*archive);
  }
  return archives;
}

// The final name is judged first and settles the matter: if a file there does not match, an
// unfinished one is not considered, even if whole. A file missing under both names gives the same
// answer as a wrong one.
JournalArchiveState judge_journal_archive(const std::string& final_path,
                                          const JournalArchive& archive) {
  const std::string unfinished = final_path + std::string(kUnfinishedArchiveSuffix);
  auto matches = [&](const std::string& path) {
    // The size is compared first, so a file of another length is turned down without reading it
    // for its checksum.
    return file_size_or_none(path) == archive.size && file_crc32c(path) == archive.checksum;
  };
  if (file_exists(final_path)) {
    return matches(final_path) ? JournalArchiveState::kInPlace
                               : JournalArchiveState::kNotTheRecordedOne;
  }
  return file_exists(unfinished) && matches(unfinished) ? JournalArchiveState::kUnfinishedWhole
                                                        : JournalArchiveState::kNotTheRecordedOne;
}

// Only makes the text. It says that nothing was changed, so the caller must refuse before it
// touches any file.
std::string journal_archive_refusal(const std::string& final_path, const JournalArchive& archive) {
  return "an interrupted full purge cannot be finished: its archive " + final_path +
         " is not the one the journal recorded (" + std::to_string(archive.size) +
         " bytes); nothing was changed";
}

}  // namespace krz
