// krzdata archive list and show: what the purges of a station archived,
// read back from the archive files in its krz-archive directory: one line
// per archive, the records of one archive as a table or as the JSON lines
// they are kept as, or what every archive holds of one patient.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "archive_files.hpp"
#include "patient_history.hpp"
#include "purgefiles/archive_line.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"
#include "shared/output.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;
namespace keys = krz::archive_keys;
using nlohmann::json;

// A null shows as a dash. A string is turned back from UTF-8 into its bytes, or kept as it is when
// that fails, and then escaped for the terminal. Numbers and other values appear as their JSON.
std::string text_of(const json& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) {
    const auto& utf8 = value.get_ref<const std::string&>();
    return krz::terminal_safe(utf8_to_bytes(utf8).value_or(utf8));
  }
  return value.dump();
}

// A line without decoded fields shows its slot instead, or "slot -" when it has none. Fields come
// in the order of their names, since this json type keeps its keys sorted.
std::string values_of(const json& line) {
  if (!line.contains(keys::kFields)) return "slot " + text_of(line.value(keys::kSlot, json()));
  std::string text;
  for (const auto& [name, value] : line[keys::kFields].items()) {
    text += (text.empty() ? "" : " ") + name + "=" + text_of(value);
  }
  return text;
}

// The headings stand over the columns of record_row: widths 7, 24, 8 and 6 with two spaces after
// each. A width changed there has to be changed here too.
constexpr const char* kRecordHeading =
    "patient  reason                    file      record  values";

// A missing key counts as null and so prints as a dash. Only the four fixed columns go through the
// buffer; the values are appended as a string and can have any length.
std::string record_row(const json& line) {
  char row[96];
  std::snprintf(row, sizeof row, "%7s  %-24s  %-8s  %6s  ",
                text_of(line.value(keys::kPatient, json())).c_str(),
                text_of(line.value(keys::kReason, json())).c_str(),
                text_of(line.value(keys::kFile, json())).c_str(),
                text_of(line.value(keys::kRecord, json())).c_str());
  return row + values_of(line);
}

// ---------------------------------------------------------------------------
// One patient across the archives of a station
// ---------------------------------------------------------------------------

std::string cleared_text(const ClearedLinks& c) {
  // The links and marks are quoted so that an empty one or one made of blanks can still be seen.
  return "cleared: head_link " + krz::quoted(c.head_link) + ", tail_link " +
         krz::quoted(c.tail_link) + ", master_mark " + krz::quoted(c.master_mark) +
         ", dates_mark " + krz::quoted(c.dates_mark) + ", account_value " +
         std::to_string(c.account_value);
}

// The set names each reason once, in sorted order, while the count is of records: three records
// with reasons b, a and b give "3 records dropped (a, b)".
std::string reasons_text(const std::vector<ArchiveLine>& records) {
  std::set<std::string> reasons;
  for (const ArchiveLine& line : records) reasons.insert(text_of(line.value[keys::kReason]));
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : ", ") + reason;
  return std::to_string(records.size()) + (records.size() == 1 ? " record" : " records") +
         " dropped (" + text + ")";
}

// The records of a patient a quick purge cleared, which the next full purge
// that archived dropped as unreached: followed from the cleared head.
std::vector<ArchiveLine> unreached_records_of(const PatientHistory& history,
                                              const PatientEntry& entry, std::size_t& full) {
  // Only an entry that cleared links and is not of a full purge can have such records. Without a
  // later full archive there is nothing to follow either, and full stays as the caller set it.
  if (!entry.cleared || entry.name.of_full_purge()) return {};
  const auto after = first_full_archive_after(history, entry.index);
  if (!after) return {};
  full = *after;
  std::vector<ArchiveLine> lines = unreached_lines(history.paths[full]);
  const ArchivedChain chain =
      follow_archived_chain(entry.cleared->head_link, lines, history.archives[full].file);
  // A place is the file together with the record number, because both transaction files number
  // their records and the same number can occur in each.
  std::set<std::pair<int, std::int64_t>> on_chain;
  for (const ArchivedRecord& r : chain.records) on_chain.insert({r.place.file, r.place.record});
  std::vector<ArchiveLine> reached;
  // The whole chain is followed before any line is moved out. The result keeps the order of the
  // lines, not that of the chain.
  for (ArchiveLine& line : lines) {
    if (auto record = archived_record(line, history.archives[full].file);
        record && on_chain.contains({record->place.file, record->place.record})) {
      reached.push_back(std::move(line));
    }
  }
  return reached;
}

// An entry can hold dropped records, cleared links or both, and each part is shown by itself. In
// JSON every object is a copy with the name of its archive added, so a line still tells its origin
// when taken out of the listing.
void show_entry(const PatientHistory& history, const PatientEntry& entry, bool as_json,
                Output& out) {
  const std::string where = entry.name.when() + "  " + entry.name.file + ": ";
  if (as_json) {
    for (const ArchiveLine& line : entry.records) {
      json shown = line.value;
      shown["archive"] = entry.name.file;
      out.line(shown.dump());
    }
  } else if (!entry.records.empty()) {
    out.line(where + reasons_text(entry.records));
    out.line(kRecordHeading);
    for (const ArchiveLine& line : entry.records) out.line(record_row(line.value));
  }
  if (!entry.cleared) return;
  // This index means something only when the list below is not empty, so it is read only inside
  // the loop or after the test for emptiness.
  std::size_t full = 0;
  const std::vector<ArchiveLine> unreached = unreached_records_of(history, entry, full);
  if (as_json) {
    json cleared = entry.cleared_line->value;
    cleared["archive"] = entry.name.file;
    out.line(cleared.dump());
    for (const ArchiveLine& line : unreached) {
      json shown = line.value;
      shown["archive"] = history.archives[full].file;
      // The record lies in the later full archive, so a second key names the archive whose
      // clearing cut it off.
      shown["cleared_in"] = entry.name.file;
      out.line(shown.dump());
    }
    return;
  }
  out.line(where + cleared_text(*entry.cleared));
  if (unreached.empty()) return;
  out.line(history.archives[full].when() + "  " + history.archives[full].file + ": " +
           std::to_string(unreached.size()) +
           " records dropped as unreached, reached from the cleared head_link");
  out.line(kRecordHeading);
  for (const ArchiveLine& line : unreached) out.line(record_row(line.value));
}

int show_station_patient(const std::string& station, std::int64_t patient, bool as_json) {
  const PatientHistory history = patient_history(station, patient);
  Output out;
  // The entries are walked from the back, which puts the newest first, as the closing line says.
  for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry) {
    show_entry(history, *entry, as_json, out);
  }
  // The closing sentence is left out in JSON mode, where standard output carries nothing but JSON
  // lines.
  if (!as_json) {
    out.line(history.entries.empty()
                 ? "no archive holds patient " + std::to_string(patient)
                 : "patient " + std::to_string(patient) + ": in " +
                       std::to_string(history.entries.size()) + " of " +
                       std::to_string(history.archives.size()) + " archives, newest first");
  }
  out.flush();
  // Damaged archives do not stop the listing. They are reported on standard error once it has been
  // flushed, and they turn the exit status into a failure even when entries were found.
  for (const auto& damage : history.damaged) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(damage.second).c_str());
  }
  return history.damaged.empty() ? exit_status::kSuccess : exit_status::kFailure;
}

// An archive as list --json gives it; records and patients null, and the
// damage named, when it cannot be read to its end.
json listed_archive(const ArchiveName& name, std::int64_t records, std::size_t patients,
                    const std::string& damage) {
  // Counts taken up to the point of damage would pass for totals, so they are given as null. The
  // message is converted to UTF-8 because dump throws on a string that is not valid UTF-8.
  json line;
  line["when"] = name.when();
  line["mode"] = name.mode_text();
  line["records"] = damage.empty() ? json(records) : json(nullptr);
  line["patients"] = damage.empty() ? json(patients) : json(nullptr);
  line["file"] = name.file;
  line["damaged"] = damage.empty() ? json(nullptr) : json(bytes_to_utf8(damage));
  return line;
}

}  // namespace

int archive_list_command(const std::string& station, bool as_json) {
  const std::string dir = archive_directory(station);
  Output out;
  // The mode is "full", "quick" or "full-cleared", with "-2" and on for a
  // second archive of the same second.
  if (!as_json) out.line("when                 mode             records  patients  file");
  std::vector<std::string> damaged;
  for (const ArchiveName& name : archives_in(dir)) {
    std::int64_t records = 0;
    std::set<std::int64_t> patients;
    std::string counts, damage;
    // The error is caught for each archive by itself, so that one damaged file does not hide the
    // rest.
    try {
      read_archive((fs::path(dir) / name.file).string(), [&](const ArchiveLine& line) {
        ++records;
        // A patient number of 0 means that the line has none: it counts as a record but not as a
        // patient. Lines of patients 12, 12 and 0 make three records and one patient.
        if (const std::int64_t patient = patient_of(line)) patients.insert(patient);
        return false;
      });
      char text[32];
      // The two counts with their gap take 17 characters, the width of their headings. The word
      // "damaged" is padded to the same 17, so the file names stay in line.
      std::snprintf(text, sizeof text, "%7lld  %8zu", static_cast<long long>(records),
                    patients.size());
      counts = text;
    } catch (const ToolError& e) {
      damage = e.what();
      damaged.push_back(damage);
      counts = "damaged          ";
    }
    if (as_json) {
      out.line(listed_archive(name, records, patients.size(), damage).dump());
      continue;
    }
    char row[160];
    std::snprintf(row, sizeof row, "%-20s %-16s %s  %s", name.when().c_str(),
                  name.mode_text().c_str(), counts.c_str(), name.file.c_str());
    out.line(row);
  }
  out.flush();
  for (const std::string& damage : damaged) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(damage).c_str());
  }
  return damaged.empty() ? exit_status::kSuccess : exit_status::kFailure;
}

int archive_show_command(const ArchiveShowOptions& options) {
  // A directory is taken for a station and searched through all its archives, which needs a
  // patient to look for. Any other path is read as a single archive, where the patient is optional
  // and only filters the lines.
  if (fs::is_directory(options.file)) {
    if (!options.patient) throw ToolError("give --patient N to look for a patient in a station");
    return show_station_patient(options.file, *options.patient, options.as_json);
  }
  Output out;
  if (!options.as_json) out.line(kRecordHeading);
  // Each line as it goes by: an archive may hold a million records.
  read_archive(options.file, [&](const ArchiveLine& line) {
    if (!options.patient || patient_of(line) == *options.patient) {
      // In JSON mode the line goes out as the text the archive holds, not written anew from the
      // parsed value, so its key order and spacing stay the same.
      out.line(options.as_json ? line.text : record_row(line.value));
    }
    return false;
  });
  out.flush();
  return 0;
}

}  // namespace krzdata
