// The archive of a full purge: with the new files it holds every record of
// the old transaction files exactly once, its values as they stood; the new
// files are those of a purge without it; krzdata reads it back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "datafiles/catalogue.hpp"
#include "datafiles/field_names.hpp"
#include "krz_station.hpp"
#include "purgefiles/archive_file.hpp"
#include "runtime/record_slot.hpp"
#include "values/decimal.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

// The index into this array stands for the file throughout the test: kLinkValue, old_slots, kept
// and the pairs in the archived set follow it, and a line naming TRANSREC is mapped to 0. The
// arrays have to keep the same order.
const catalogue::DataFile* const kOldFiles[] = {&catalogue::kTransactions,
                                                &catalogue::kTransactions2};
const int kLinkValue[] = {catalogue::kTransactionLinkValue - 1,
                          catalogue::kTransaction2LinkValue - 1};

// The mask can be read only by setting it, so it is set to 0 for a moment and put back at once. A
// file created by another thread between the two calls would get no mask at all.
mode_t umask_now() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Cuts a file into fixed-length slots, so record n is element n - 1. A remainder shorter than a
// record is dropped: 200 bytes at length 65 give three slots and leave 5 bytes out. The length
// must be above 0, or the loop would not end.
std::vector<std::string> slots_of(const fs::path& path, int record_length) {
  const std::string bytes = read_bytes(path);
  std::vector<std::string> slots;
  for (std::size_t at = 0; at + record_length <= bytes.size(); at += record_length) {
    slots.push_back(bytes.substr(at, record_length));
  }
  return slots;
}

std::vector<SlotValue> values_of(const std::string& slot) {
  std::vector<SlotValue> values;
  EXPECT_FALSE(
      decode_slot({reinterpret_cast<const std::uint8_t*>(slot.data()), slot.size()}, values));
  return values;
}

// The prefix keeps the kind in the comparison: text "5", integer 5 and decimal 5 become s:5, i:5
// and b:5, so a value that changed its kind does not pass as equal.
std::string value_text(const SlotValue& v) {
  switch (v.kind) {
    case SlotValue::Kind::kString:
      return "s:" + std::string(v.text);
    case SlotValue::Kind::kInteger:
      return "i:" + std::to_string(v.integer);
    case SlotValue::Kind::kDecimal:
      return "b:" + decimal_to_plain_text(v.decimal);
  }
  return "";
}

// A record's values without its link, which the copy renumbers.
std::string values_but_link(const std::string& slot, int file) {
  std::string text;
  const std::vector<SlotValue> values = values_of(slot);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (static_cast<int>(i) != kLinkValue[file]) text += value_text(values[i]) + "|";
  }
  return text;
}

// A station text from its JSON form: each code point is one byte.
std::string bytes_of(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Code points from 80 to FF hex take two bytes in UTF-8: C3 A9 gives 3 << 6 = C0, joined with
    // 29 to E9. The ++i takes the second byte, so the loop's own step moves on to the next
    // character.
    bytes +=
        c < 0x80 ? static_cast<char>(c) : static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F));
  }
  return bytes;
}

// The archived fields against the old record's values, by name.
std::string fields_differ(const json& fields, const std::string& slot, int file) {
  const auto& names = catalogue::named_file(kOldFiles[file]->name)->records->names;
  const std::vector<SlotValue> values = values_of(slot);
  // The loop below looks fields up by the catalogue's names, so an extra field in the archive
  // would go unseen without this count. A missing or misnamed one makes at() throw, which fails
  // the test.
  if (fields.size() != values.size()) return "count of fields";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const json& f = fields.at(std::string(names[i]));
    const std::string archived =
        values[i].kind == SlotValue::Kind::kString    ? "s:" + bytes_of(f.get<std::string>())
        : values[i].kind == SlotValue::Kind::kInteger ? "i:" + std::to_string(f.get<int>())
                                                      : "b:" + f.get<std::string>();
    if (archived != value_text(values[i])) return std::string(names[i]);
  }
  return "";
}

std::vector<json> archive_lines(const fs::path& file) {
  std::vector<json> lines;
  read_archive_lines(file.string(),
                     [&](std::string_view line) { lines.push_back(json::parse(line)); });
  return lines;
}

// The station's one finished archive whose name ends so, none left unfinished.
fs::path only_archive(const KrzStation& station, std::string_view ending = "-full.jsonl.gz") {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(station / "krz-archive")) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    // A purge leaves two archives here, and the ending tells them apart: a name ending in
    // -full-cleared.jsonl.gz does not end in -full.jsonl.gz.
    if (entry.path().string().ends_with(ending)) files.push_back(entry.path());
  }
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? fs::path() : files[0];
}

// Every file of the station but the archive and what only says that a run
// happened (the log, the lock) or where (the hand-over names the directories).
std::map<std::string, std::string> station_files(const KrzStation& station) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(station.dir())) {
    const std::string name = entry.path().filename().string();
    // The archive directory falls out here because it is not a regular file, so a station with an
    // archive and one without can be compared by the rest.
    if (!entry.is_regular_file() || name.starts_with("KRZLOG") || name == "KRZLOCK" ||
        name.starts_with("qzcommon")) {
      continue;
    }
    files[name] = read_bytes(entry.path());
  }
  return files;
}

// The names of the files that differ, or are in one station only.
std::string files_differing(const KrzStation& a, const KrzStation& b) {
  const auto first = station_files(a), second = station_files(b);
  std::set<std::string> names;
  for (const auto& [name, bytes] : first) {
    if (!second.count(name) || second.at(name) != bytes) names.insert(name);
  }
  for (const auto& [name, bytes] : second) {
    if (!first.count(name)) names.insert(name);
  }
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

struct WornStation {
  const char* what;
  int patients, seed;
  std::vector<std::string> wear;
};

const WornStation kWornStations[] = {
    {"sound", 40, 3, {}},
    {"stray marks", 60, 5, {"--stray-marks", "40"}},
    {"other selectors, wrong tails", 60, 9, {"--other-selectors", "40", "--wrong-tails", "40"}},
    {"all wear", 80, 11, {"--stray-marks", "30", "--other-selectors", "30", "--wrong-tails", "30"}},
};

// Runs the same purge on two like stations, of which one has a krz-archive directory; that
// directory is what makes the purge archive. The proof has three parts: the stations' other files
// agree, each archived line matches one old record, and the old records not archived make up the
// new files.
TEST(PurgeArchive, WithTheNewFilesHoldsEveryOldRecordOnceAndChangesNothingElse) {
  std::set<std::string> reasons;
  for (const WornStation& worn : kWornStations) {
    SCOPED_TRACE(worn.what);
    TempDir dir;
    KrzStation with(dir / "with", worn.patients, worn.seed, worn.wear);
    KrzStation without(dir / "without", worn.patients, worn.seed, worn.wear);
    fs::create_directory(with / "krz-archive");
    std::vector<std::string> old_slots[2];
    // The old slots are read before the run, since the purge replaces the transaction files and
    // the old ones are the measure for both the archive and the new files.
    for (int file = 0; file < 2; ++file) {
      old_slots[file] =
          slots_of(with / std::string(kOldFiles[file]->name), kOldFiles[file]->record_length);
    }
    ASSERT_EQ(with.run(), "ZAMENU\n") << with.last_run().err;
    ASSERT_EQ(without.run(), "ZAMENU\n");
    EXPECT_EQ(files_differing(with, without), "");

    // The archived records are old records, each once, with their values.
    std::multiset<std::string> kept_expected[2], kept[2];
    std::set<std::pair<int, std::int64_t>> archived;
    for (const json& line : archive_lines(only_archive(with))) {
      const int file = line["file"] == "TRANSREC" ? 0 : 1;
      const std::int64_t record = line["record"];
      ASSERT_TRUE(archived.insert({file, record}).second) << line;
      // Records are numbered from 1, so record 1 is element 0. The check must stop the test before
      // the index is used: with 50 old records, record 51 would read past the vector.
      ASSERT_LE(record, static_cast<std::int64_t>(old_slots[file].size()));
      const std::string& slot = old_slots[file][record - 1];
      ASSERT_TRUE(line.contains("fields")) << line;
      EXPECT_EQ(fields_differ(line["fields"], slot, file), "") << line;
      reasons.insert(line["reason"]);
      // A record that no chain reaches has no patient to name, so a null patient and the reason
      // "unreached" have to occur together; either without the other fails.
      EXPECT_EQ(line["patient"].is_null(), line["reason"] == "unreached") << line;
    }
    // What is not archived is in the new files, once each.
    for (int file = 0; file < 2; ++file) {
      for (std::size_t r = 0; r < old_slots[file].size(); ++r) {
        if (!archived.count({file, r + 1})) {
          // Multisets, since two records may hold the same values once the link is left out. A
          // plain set would merge them and hide the loss or doubling of one.
          kept_expected[file].insert(values_but_link(old_slots[file][r], file));
        }
      }
      for (const std::string& slot :
           slots_of(with / std::string(kOldFiles[file]->name), kOldFiles[file]->record_length)) {
        kept[file].insert(values_but_link(slot, file));
      }
      EXPECT_EQ(kept[file], kept_expected[file]) << kOldFiles[file]->name;
    }
  }
  // The reasons are gathered over all the worn stations and looked at after the loop, so it is
  // enough that one of them has such a record. Without this the test could pass with nothing
  // archived.
  EXPECT_TRUE(reasons.count("patient cleared"));
  EXPECT_TRUE(reasons.count("before the chain's start"));
}

// The archive holds what the transaction files held: it is never readable
// by more users than they are.
TEST(PurgeArchive, IsNoWiderThanTheTransactionFiles) {
  TempDir dir;
  KrzStation station(dir / "s", 30);
  fs::create_directory(station / "krz-archive");
  // The modes are set before the run and differ, so that the result shows which bits the archive
  // took: 0640 & 0660 is 0640, the bits both files grant.
  fs::permissions(station / "TRANSREC", fs::perms(0640));
  fs::permissions(station / "TRANSRC2", fs::perms(0660));
  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  struct stat status;
  ASSERT_EQ(::stat(only_archive(station).c_str(), &status), 0);
  // The umask is taken off as well: 022 leaves 0640, while 077 leaves 0600.
  EXPECT_EQ(status.st_mode & 0777, 0640u & ~static_cast<unsigned>(umask_now()));
}

TEST(PurgeArchive, KrzdataListsThePurgeAndShowsOnePatientsRecords) {
  TempDir dir;
  KrzStation station(dir / "s", 30);
  fs::create_directory(station / "krz-archive");
  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  const fs::path archive = only_archive(station);
  const std::vector<json> lines = archive_lines(archive);
  std::set<std::int64_t> patients;
  std::int64_t first_patient = 0, first_patients_records = 0;
  for (const json& line : lines) {
    // Unreached records have a null patient. They stay in lines.size(), which the list's record
    // count is checked against, but do not count as a patient.
    if (!line["patient"].is_number()) continue;
    patients.insert(line["patient"].get<std::int64_t>());
    if (first_patient == 0) first_patient = line["patient"];
    first_patients_records += line["patient"] == first_patient;
  }
  ASSERT_GT(first_patient, 0);

  const fs::path cleared = only_archive(station, "-full-cleared.jsonl.gz");
  // This archive has one line per patient, so its line count serves as both the record and the
  // patient count expected of the list.
  const std::int64_t cleared_patients = static_cast<std::int64_t>(archive_lines(cleared).size());
  ASSERT_GT(cleared_patients, 0);

  const ToolResult list = krzdata({"archive", "list", station.dir().string()});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> rows = lines_of(list.out);
  ASSERT_EQ(rows.size(), 3u) << list.out;
  struct Row {
    std::string mode;
    std::int64_t records;
    std::size_t patients;
    fs::path file;
  };
  // By name: the patients archived before the clearing come first.
  const Row expected[] = {
      {"full-cleared", cleared_patients, static_cast<std::size_t>(cleared_patients), cleared},
      {"full", static_cast<std::int64_t>(lines.size()), patients.size(), archive}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    std::istringstream row(rows[i + 1]);
    std::string date, time, mode, file;
    std::int64_t records = 0;
    std::size_t patient_count = 0;
    row >> date >> time >> mode >> records >> patient_count >> file;
    EXPECT_EQ(mode, expected[i].mode);
    EXPECT_EQ(records, expected[i].records);
    EXPECT_EQ(patient_count, expected[i].patients);
    EXPECT_EQ(file, expected[i].file.filename().string());
  }
  const ToolResult cleared_show = krzdata({"archive", "show", cleared.string()});
  ASSERT_EQ(cleared_show.status, 0) << cleared_show.err;
  EXPECT_NE(cleared_show.out.find("account_value="), std::string::npos) << cleared_show.out;

  const std::string patient = std::to_string(first_patient);
  const ToolResult json_show =
      krzdata({"archive", "show", archive.string(), "--patient", patient, "--json"});
  ASSERT_EQ(json_show.status, 0) << json_show.err;
  const std::vector<std::string> shown = lines_of(json_show.out);
  EXPECT_EQ(static_cast<std::int64_t>(shown.size()), first_patients_records);
  for (const std::string& line : shown) EXPECT_EQ(json::parse(line)["patient"], first_patient);
  const ToolResult table = krzdata({"archive", "show", archive.string(), "--patient", patient});
  ASSERT_EQ(table.status, 0) << table.err;
  // The table has a heading above its records, hence one line more than the JSON output, which has
  // none.
  EXPECT_EQ(static_cast<std::int64_t>(lines_of(table.out).size()), first_patients_records + 1);
  EXPECT_NE(table.out.find("link="), std::string::npos) << table.out;
}

TEST(PurgeArchive, KrzdataSaysWhenTheStationKeepsNoArchive) {
  TempDir dir;
  generate(dir / "s", 3);
  const ToolResult list = krzdata({"archive", "list", (dir / "s").string()});
  EXPECT_NE(list.status, 0);
  EXPECT_NE(list.err.find("keeps no archive"), std::string::npos) << list.err;
  // Listing must not create the directory: its mere presence makes the next full purge archive.
  EXPECT_FALSE(fs::exists(dir / "s" / "krz-archive"));
}

}  // namespace
}  // namespace krz::testing
