// The archive a station keeps when it has the directory krz-archive beside
// IFKRZ: what the clearing empties, before it empties it, and (a full
// purge) every record of the old transaction files the copy did not number,
// each made durable before the step that destroys it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "purgefiles/archive_file.hpp"
#include "purgefiles/archive_line.hpp"
#include "purgefiles/journal.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/channels.hpp"

namespace krz {

class PurgeArchive {
 public:
  PurgeArchive(const StationPaths& paths, std::chrono::system_clock::time_point run_start)
      : paths_(paths), run_start_(run_start) {}

  // Whether the station keeps an archive, as the disk says now ("IO" when
  // the directory cannot be looked at).
  bool wanted() const;
  // A full purge asks once, when it verifies the station, and keeps to the
  // answer for the rest of its run.
  bool decide_for_full_purge();
  bool archiving() const { return archiving_; }

  // The clearing of the first pass is archived before its first patient:
  // whether it is to be, and what earlier runs left unfinished removed.
  bool archives_clearing(bool full_purge) const { return full_purge ? archiving_ : wanted(); }
  void remove_unfinished_archives() const;
  // One line per patient the first pass is about to clear. A quick purge's
  // archive takes its final name at once; a full purge's stays unfinished
  // until the journal names it.
  void archive_clearing(bool full_purge, ClearingLines& clearing);

  // Every record of the old files the copy did not number, in file order:
  // the file complete and flushed, and its name too, before the journal.
  // The table's entries of those records then hold their patients, not
  // their successors: nothing follows a chain after the copy.
  void archive_dropped_records(Channels& channels, ChainTable& table,
                               const std::vector<bool>& cleared_patients);
  // The archives as the journal records them.
  const std::optional<JournalArchive>& dropped() const { return dropped_; }
  const std::optional<JournalArchive>& cleared() const { return cleared_; }
  // Once the journal names them: their final names.
  void put_archives_in_place();
  // A resumed purge: each archive the journal names, whole, under its final
  // name ("JR" when neither of its names holds it).
  void finish_archives_of_journal(const PurgeJournal& journal);

  // The archive the purge log names.
  const std::optional<std::string>& logged_name() const { return logged_name_; }

 private:
  std::string archive_path(std::string_view name) const;
  void put_archive_in_place(const JournalArchive& archive) const;
  bool archive_in_place(const JournalArchive& archive) const;
  ArchiveSeal write_clearing(const std::string& unfinished, ClearingLines& clearing) const;

  const StationPaths& paths_;
  std::chrono::system_clock::time_point run_start_;
  bool archiving_ = false;
  std::optional<JournalArchive> dropped_;
  std::optional<JournalArchive> cleared_;
  std::optional<std::string> logged_name_;
};

}  // namespace krz
