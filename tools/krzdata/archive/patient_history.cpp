// Finding a patient in the archives of a station.
#include "patient_history.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "datafiles/catalogue.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
using Place = std::pair<int, std::int64_t>;

// A std::pair brings the ordering std::map needs for its keys: by file, then by record number.
Place key_of(const krz::RecordPlace& place) {
  return {place.file, place.record};
}

std::map<Place, std::size_t> by_place(const std::vector<ArchivedRecord>& records,
                                      const std::string& archive_file) {
  std::map<Place, std::size_t> places;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A link names one place, so two records at the same place would leave the chain ambiguous.
    // emplace keeps the first and reports the second through its flag.
    if (!places.emplace(key_of(records[i].place), i).second) {
      throw ToolError(archive_file + " holds " + krz::link_naming(records[i].place) + " twice");
    }
  }
  return places;
}

std::vector<ArchivedRecord> records_of(const std::vector<ArchiveLine>& lines,
                                       const std::string& archive_file) {
  std::vector<ArchivedRecord> records;
  for (const ArchiveLine& line : lines) {
    // Lines of other files fall out here, while a transaction line that cannot be rebuilt throws
    // and ends the whole reading.
    if (auto record = archived_record(line, archive_file)) records.push_back(std::move(*record));
  }
  return records;
}

// The chain from the record at first, through the places the records stand.
ArchivedChain walk(std::string link, std::vector<ArchivedRecord>& records,
                   const std::map<Place, std::size_t>& places, const std::string& archive_file) {
  ArchivedChain chain;
  std::set<std::size_t> visited;
  while (link != catalogue::kEndOfChain) {
    const auto found = places.find(key_of(krz::place_of_link(link)));
    // Leaves link as it is, so exit_link becomes the link that led out of the records. With A
    // linking to B and B to a record not archived, the chain is A, B and exit_link is B's link.
    if (found == places.end()) break;
    // Must come before the record is used: a visited one has been moved into the chain and is no
    // longer whole. It also guarantees that the loop ends.
    if (!visited.insert(found->second).second) {
      throw ToolError(archive_file + ": the chain comes back into itself at " + link);
    }
    ArchivedRecord& record = records[found->second];
    if (record.link.empty()) {
      throw ToolError(archive_file + ": the record " + link + " of the chain holds no link");
    }
    // Copied before the move on the next line, which takes the record's link along with it.
    link = record.link;
    chain.records.push_back(std::move(record));
  }
  chain.exit_link = link;
  return chain;
}

}  // namespace

PatientHistory patient_history(const std::string& status_dir, std::int64_t patient) {
  PatientHistory history;
  const std::string directory = archive_directory(status_dir);
  history.archives = archives_in(directory);
  for (const ArchiveName& name : history.archives) {
    const std::string path = (std::filesystem::path(directory) / name.file).string();
    // The size of paths before the push is this archive's position in archives. The path is pushed
    // before reading, so a damaged archive has one too and the two vectors stay in step.
    PatientEntry entry{history.paths.size(), name, path, std::nullopt, std::nullopt, {}};
    history.paths.push_back(path);
    try {
      for (ArchiveLine& line :
           read_archive(path, [&](const ArchiveLine& l) { return patient_of(l) == patient; })) {
        // cleared_links gives nothing for a line of another file, and such a line is kept as it
        // is; its record is not rebuilt until a chain is asked for.
        if (auto cleared = cleared_links(line, name.file)) {
          entry.cleared = std::move(*cleared);
          entry.cleared_line = std::move(line);
        } else {
          entry.records.push_back(std::move(line));
        }
      }
    } catch (const ToolError& e) {
      // An error halfway drops the lines already gathered from this archive, so entries holds no
      // partly read one. A patient's line that cleared_links refuses counts as damage as well.
      history.damaged.emplace_back(entry.index, e.what());
      continue;
    }
    if (entry.cleared || !entry.records.empty()) history.entries.push_back(std::move(entry));
  }
  return history;
}

std::optional<std::size_t> first_full_archive_after(const PatientHistory& history,
                                                    std::size_t index) {
  for (std::size_t i = index + 1; i < history.archives.size(); ++i) {
    // A full-cleared archive does not count, as it holds no dropped records. With quick,
    // full-cleared and full in that order, index 0 gives 2.
    if (history.archives[i].mode == ArchiveName::Mode::kFull) return i;
  }
  return std::nullopt;
}

std::vector<ArchiveLine> unreached_lines(const std::string& path) {
  return read_archive(path, [](const ArchiveLine& line) { return patient_of(line) == 0; });
}

ArchivedChain follow_archived_chain(const std::string& head, const std::vector<ArchiveLine>& lines,
                                    const std::string& archive_file) {
  std::vector<ArchivedRecord> records = records_of(lines, archive_file);
  const auto places = by_place(records, archive_file);
  // Records the walk does not reach are left out without an error, so lines may hold other
  // patients' records, as those of unreached_lines can.
  return walk(head, records, places, archive_file);
}

ArchivedChain chain_of_records(const std::vector<ArchiveLine>& lines,
                               const std::string& archive_file) {
  std::vector<ArchivedRecord> records = records_of(lines, archive_file);
  const auto places = by_place(records, archive_file);
  std::set<std::size_t> linked_to;
  for (const ArchivedRecord& record : records) {
    // A link to a place outside these records marks nothing, so the chain may run on into records
    // that are not archived.
    if (auto found = places.find(key_of(krz::place_of_link(record.link))); found != places.end()) {
      linked_to.insert(found->second);
    }
  }
  std::vector<std::size_t> firsts;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!linked_to.contains(i)) firsts.push_back(i);
  }
  const std::size_t count = records.size();
  // Two separate chains have two firsts, while a closed ring or an empty set of lines has none.
  if (firsts.size() != 1) {
    throw ToolError(archive_file + ": the patient's records are not one chain");
  }
  ArchivedChain chain =
      walk(krz::link_naming(records[firsts.front()].place), records, places, archive_file);
  // A ring beside a chain still leaves one first: with a chain of 3 and a ring of 2, the walk
  // returns 3 records of 5 and is caught here.
  if (chain.records.size() != count) {
    throw ToolError(archive_file + ": the patient's records are not one chain");
  }
  return chain;
}

}  // namespace krzdata
