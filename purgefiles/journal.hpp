// The purge journal: a small file in the transaction directory that says a
// full purge has finished its first pass and may only go forward from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "purgefiles/station_paths.hpp"

namespace krz {

class OwedDirectoryFlushes;

// The archive of what the purge drops, when the station keeps one: its name
// in krz-archive, its size and CRC-32C as it was made durable.
struct JournalArchive {
  std::string name;
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  friend bool operator==(const JournalArchive&, const JournalArchive&) = default;
};

// What a rerun needs to finish an interrupted full purge: the sizes the
// first pass left (so a rerun can tell the files are the ones it wrote) and
// the next record numbers of the new transaction files.
struct PurgeJournal {
  static constexpr const char* kFileName = "KRZJRNL";
  // The journal is written under this suffix and then renamed.
  static constexpr const char* kTemporarySuffix = kReplacementSuffix;

  std::int64_t trans_size = 0;    // TRANS, or TRANSREC once renamed
  std::int64_t trans2_size = 0;   // TRANS2, or TRANSRC2 once renamed
  std::int64_t pointer_size = 0;  // POINTER, until it is deleted
  std::int32_t new_trans_next = 0;
  std::int32_t new_trans2_next = 0;
  // CRC-32C checksums: TRANS, TRANS2 and POINTER as the first pass wrote
  // them, TRANSREC and TRANSRC2 as they stood when it ended.
  std::uint32_t trans_checksum = 0;
  std::uint32_t trans2_checksum = 0;
  std::uint32_t pointer_checksum = 0;
  std::uint32_t transrec_checksum = 0;
  std::uint32_t transrc2_checksum = 0;
  // Absent when the station keeps no archive: the journal's text is then the
  // same as without one.
  std::optional<JournalArchive> archive;
  // The archive of what the second pass clears, when the station keeps an
  // archive and the purge clears anybody: written before the journal, like
  // the archive of the dropped records, and put in place with it.
  std::optional<JournalArchive> cleared_archive;

  friend bool operator==(const PurgeJournal&, const PurgeJournal&) = default;
};

// What the journal records of each transaction file, indexed as the
// catalogue's table of the two files (catalogue::transaction_file): its new
// file's size and CRC-32C, the old file's CRC-32C and the new file's next
// record number. The journal's lines are named after the catalogue's files.
struct JournalOfFile {
  std::int64_t PurgeJournal::*new_size;
  std::uint32_t PurgeJournal::*new_checksum;
  std::uint32_t PurgeJournal::*old_checksum;
  std::int32_t PurgeJournal::*next_number;
};
inline constexpr JournalOfFile kJournalOfFiles[2] = {
    {&PurgeJournal::trans_size, &PurgeJournal::trans_checksum, &PurgeJournal::transrec_checksum,
     &PurgeJournal::new_trans_next},
    {&PurgeJournal::trans2_size, &PurgeJournal::trans2_checksum, &PurgeJournal::transrc2_checksum,
     &PurgeJournal::new_trans2_next},
};

// The journal's text, line by line "name value"; an operator can read it.
std::string journal_text(const PurgeJournal& journal);
// Parses a journal's text; nothing when it is not one, or when its last
// line's checksum is not that of the lines before it (an edited journal).
std::optional<PurgeJournal> parse_journal(const std::string& text);

// Writes the journal durably (write_durably), never over a journal already
// there. Raises "IO" on failure.
// prefix is the transaction directory's prefix, joined directly with the name.
void write_journal(const std::string& prefix, const PurgeJournal& journal);
// Reads the journal of the directory; nothing when there is none, "JR" when
// it cannot be read or is not a journal.
std::optional<PurgeJournal> read_journal(const std::string& prefix);
// Removes the journal: the purge is complete once the directory is flushed,
// which is owed from here and done with the hand-over file's (nothing else
// waits on the journal's removal; a power cut before it leaves the station
// as one cut just before the removal, whose rerun writes the status again
// and removes the journal).
void remove_journal(const std::string& prefix, OwedDirectoryFlushes& owed);

}  // namespace krz
