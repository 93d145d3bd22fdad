// What the archives of a station hold of one patient: each archive that
// names the patient (a clearing's links and account value, the records a
// full purge dropped and why), and the chains those records form, followed
// by their old links as the purge found them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive_files.hpp"
#include "archived_record.hpp"

namespace krzdata {

// One archive that holds something of the patient.
struct PatientEntry {
  std::size_t index = 0;  // in PatientHistory::archives
  ArchiveName name;
  std::string path;
  std::optional<ClearedLinks> cleared;      // a clearing's links
  std::optional<ArchiveLine> cleared_line;  // and its line as kept
  std::vector<ArchiveLine> records;         // the dropped records, in file order
};

struct PatientHistory {
  std::vector<ArchiveName> archives;  // every archive of the station, oldest first
  std::vector<std::string> paths;     // beside them
  std::vector<PatientEntry> entries;  // the archives that name the patient, oldest first
  // The archives that cannot be read: where in archives, and why.
  std::vector<std::pair<std::size_t, std::string>> damaged;
};

// Reads every archive of the station (status_dir holds krz-archive); one
// that cannot be read is noted in damaged and passed over.
PatientHistory patient_history(const std::string& status_dir, std::int64_t patient);

// The first archive of dropped records a full purge wrote after the archive
// at index (of history.archives); nothing when no full purge archived since.
std::optional<std::size_t> first_full_archive_after(const PatientHistory& history,
                                                    std::size_t index);

// The records no chain reached when the archive's purge ran: where a
// patient a quick purge cleared before it has its records.
std::vector<ArchiveLine> unreached_lines(const std::string& path);

// A chain as the archived records hold it, in chain order. exit_link is
// "END" when the chain ends among them, or else the first link that names
// no archived record (where the records before a chain's start join what
// the purge kept).
struct ArchivedChain {
  std::vector<ArchivedRecord> records;
  std::string exit_link;
};

// Follows the chain from head through the records of lines by their old
// places; ToolError naming the archive when it comes back into itself, or
// a record on it holds no link.
ArchivedChain follow_archived_chain(const std::string& head, const std::vector<ArchiveLine>& lines,
                                    const std::string& archive_file);

// The records of lines as one chain from the record no other of them links
// to; ToolError naming the archive when they are not one whole chain.
ArchivedChain chain_of_records(const std::vector<ArchiveLine>& lines,
                               const std::string& archive_file);

}  // namespace krzdata
