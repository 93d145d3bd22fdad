// krzdata archive restore: a patient a purge cleared, or whose first
// records a full purge dropped, comes back with the same records in the
// same order, its values byte for byte and its links renumbered; the next
// full purge keeps them; a restore that does not fit the station is refused
// with every file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "datafiles/catalogue.hpp"
#include "krz_station.hpp"
#include "purgefiles/archive_file.hpp"
#include "purgefiles/station_lock.hpp"
#include "runtime/record_slot.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

constexpr int kLength[] = {65, 112};
constexpr std::size_t kLinkIndex[] = {catalogue::kTransactionLinkValue - 1,
                                      catalogue::kTransaction2LinkValue - 1};
// Due for a full purge, or (kQuick) for a quick one: the last full purge two days before today.
const std::vector<std::string> kQuick = {"--last-purge", "113092", "--interval", "30"};

// ---------------------------------------------------------------------------
// Reading a station
// ---------------------------------------------------------------------------

struct StationBytes {
  std::string pmas, accounts, trans[2];
  explicit StationBytes(const fs::path& dir)
      : pmas(read_bytes(dir / "PMAS")),
        accounts(read_bytes(dir / "ACCOUNTS")),
        trans{read_bytes(dir / "TRANSREC"), read_bytes(dir / "TRANSRC2")} {}
  std::string account(std::int64_t patient) const {
    return accounts.substr(static_cast<std::size_t>(patient - 1) * 14, 14);
  }
};

std::span<const std::uint8_t> slot_in(const std::string& bytes, std::size_t record, int length) {
  const std::size_t at = (record - 1) * static_cast<std::size_t>(length);
  if (at + static_cast<std::size_t>(length) > bytes.size()) return {};
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
          static_cast<std::size_t>(length)};
}

std::string patient_text(const StationBytes& s, std::int64_t patient) {
  std::vector<SlotValue> values;
  EXPECT_FALSE(decode_slot(slot_in(s.pmas, static_cast<std::size_t>(patient + 1), 210), values));
  return values.empty() ? "" : std::string(values[0].text);
}

std::string link_at(const std::string& text, int position) {
  return text.size() >= static_cast<std::size_t>(position + 6) ? text.substr(position - 1, 7) : "";
}

// A chain's records in order, each slot with its link emptied: the bytes a
// restore must give back, whatever numbers the links take.
struct Chain {
  std::vector<std::string> records;
  std::string tail;  // the link of the last record
  bool whole = false;
};

Chain chain_from(const StationBytes& s, std::string link) {
  Chain chain;
  for (int steps = 0; steps < 10000 && link != "END"; ++steps) {
    const int file = link[0] == '0' ? 0 : 1;
    const auto slot = slot_in(s.trans[file], std::stoul(link.substr(1)), kLength[file]);
    std::vector<SlotValue> values;
    if (slot.empty() || decode_slot(slot, values) || values.size() <= kLinkIndex[file]) {
      return chain;
    }
    chain.tail = link;
    link = std::string(values[kLinkIndex[file]].text);
    values[kLinkIndex[file]] = SlotValue::of_string("");
    std::string bytes(static_cast<std::size_t>(kLength[file]), '\0');
    encode_slot(values, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    chain.records.push_back(bytes);
  }
  chain.whole = link == "END";
  return chain;
}

Chain chain_of_patient(const StationBytes& s, std::int64_t patient) {
  return chain_from(s, link_at(patient_text(s, patient), catalogue::kHeadLinkPosition));
}

std::vector<json> lines_of_archive(const fs::path& file) {
  std::vector<json> lines;
  read_archive_lines(file.string(),
                     [&](std::string_view line) { lines.push_back(json::parse(line)); });
  return lines;
}

fs::path archive_ending(const fs::path& station, std::string_view ending) {
  for (const auto& entry : fs::directory_iterator(station / "krz-archive")) {
    if (entry.path().string().ends_with(ending)) return entry.path();
  }
  return {};
}

// The patients an archive names with the reason, first to last.
std::vector<std::int64_t> patients_in(const fs::path& archive, const std::string& reason) {
  std::set<std::int64_t> seen;
  std::vector<std::int64_t> patients;
  for (const json& line : lines_of_archive(archive)) {
    if (line["reason"] == reason && line["patient"].is_number() &&
        seen.insert(line["patient"].get<std::int64_t>()).second) {
      patients.push_back(line["patient"]);
    }
  }
  return patients;
}

// Every file under the directory with its bytes.
std::map<fs::path, std::string> snapshot(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path()] = read_bytes(entry.path());
  }
  return files;
}

// ---------------------------------------------------------------------------
// Purging and restoring
// ---------------------------------------------------------------------------

// A station of KrzStation with its archive on, and the IFKRZ that makes the
// next run a full purge, to be put back before each.
class ArchivedStation {
 public:
  ArchivedStation(const fs::path& root, int patients, int seed,
                  const std::vector<std::string>& more = {})
      : station_(root / "s", patients, seed, more) {
    fs::create_directory(station_ / "krz-archive");
    generate(root / "due", 1, seed);
    full_due_ = read_bytes(root / "due" / "IFKRZ");
  }
  const KrzStation& station() const { return station_; }
  const fs::path& dir() const { return station_.dir(); }
  void purge(bool full) {
    if (full) write_bytes(station_ / "IFKRZ", full_due_);
    ASSERT_EQ(station_.run(), "ZAMENU\n") << station_.last_run().err;
  }
  ToolResult restore(std::int64_t patient, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"archive", "restore", dir().string(), "--patient",
                                     std::to_string(patient)};
    args.insert(args.end(), more.begin(), more.end());
    return krzdata(args);
  }

 private:
  KrzStation station_;
  std::string full_due_;
};

// Restores the patient (taking mark mode 2 where its mode would clear it
// again) and expects the chain and the account value it had before the
// purge, and check's "sound".
void expect_restored(const ArchivedStation& s, std::int64_t patient, const StationBytes& before) {
  SCOPED_TRACE("patient " + std::to_string(patient));
  const Chain original = chain_of_patient(before, patient);
  ASSERT_TRUE(original.whole && !original.records.empty());
  const ToolResult r = s.restore(patient, {"--mark-mode", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": sound"), std::string::npos) << r.out;
  // Values 4 and 5 name the next free records: check has no notice of them.
  EXPECT_EQ(r.out.find("header (PMAS record 1)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("both marks name the head"), std::string::npos) << r.out;
  const StationBytes now(s.dir());
  const Chain restored = chain_of_patient(now, patient);
  EXPECT_TRUE(restored.whole);
  EXPECT_EQ(restored.records, original.records);
  EXPECT_EQ(now.account(patient), before.account(patient));
  const std::string text = patient_text(now, patient);
  EXPECT_EQ(link_at(text, catalogue::kTailLinkPosition), restored.tail);
  EXPECT_EQ(link_at(text, catalogue::kMasterMarkPosition),
            link_at(text, catalogue::kHeadLinkPosition));
}

// The next full purge keeps each restored chain whole, and the station is sound.
void expect_kept_by_full_purge(ArchivedStation& s, const std::map<std::int64_t, Chain>& chains) {
  s.purge(true);
  const StationBytes now(s.dir());
  for (const auto& [patient, chain] : chains) {
    EXPECT_EQ(chain_of_patient(now, patient).records, chain.records) << "patient " << patient;
  }
  const ToolResult check = krzdata({"check", s.dir().string()});
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST(ArchiveRestore, AFullPurgesClearedAndCutPatientsComeBackAndTheNextFullPurgeKeepsThem) {
  TempDir dir;
  ArchivedStation s(dir.path(), 40, 3);
  const StationBytes before(s.dir());
  s.purge(true);
  const auto cleared = patients_in(archive_ending(s.dir(), "-full.jsonl.gz"), "patient cleared");
  const auto cut =
      patients_in(archive_ending(s.dir(), "-full.jsonl.gz"), "before the chain's start");
  ASSERT_GE(cleared.size(), 2u);
  ASSERT_GE(cut.size(), 2u);
  std::map<std::int64_t, Chain> chains;
  for (std::int64_t patient : {cleared[0], cleared[1], cut[0], cut[1]}) {
    chains[patient] = chain_of_patient(before, patient);
    expect_restored(s, patient, before);
  }
  expect_kept_by_full_purge(s, chains);
}

TEST(ArchiveRestore, AQuickPurgesClearedPatientsComeBackBeforeAndAfterTheNextFullPurge) {
  TempDir dir;
  ArchivedStation s(dir.path(), 40, 5, kQuick);
  const StationBytes before(s.dir());
  s.purge(false);
  const fs::path quick = archive_ending(s.dir(), "-quick.jsonl.gz");
  const auto cleared = patients_in(quick, "patient cleared");
  ASSERT_GE(cleared.size(), 2u);
  std::map<std::int64_t, Chain> chains;
  // Still in the files: the links come back as they were.
  chains[cleared[0]] = chain_of_patient(before, cleared[0]);
  expect_restored(s, cleared[0], before);
  const std::string was = patient_text(before, cleared[0]);
  const std::string is = patient_text(StationBytes(s.dir()), cleared[0]);
  EXPECT_EQ(link_at(is, catalogue::kHeadLinkPosition), link_at(was, catalogue::kHeadLinkPosition));
  EXPECT_EQ(link_at(is, catalogue::kTailLinkPosition), link_at(was, catalogue::kTailLinkPosition));
  // Dropped as unreached by the full purge: found from the cleared head.
  s.purge(true);
  chains[cleared[1]] = chain_of_patient(before, cleared[1]);
  const ToolResult show =
      krzdata({"archive", "show", s.dir().string(), "--patient", std::to_string(cleared[1])});
  EXPECT_NE(show.out.find("dropped as unreached, reached from the cleared head_link"),
            std::string::npos)
      << show.out;
  expect_restored(s, cleared[1], before);
  expect_kept_by_full_purge(s, chains);
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

// Sets one character of a patient's PMAS text in place.
void set_pmas_character(const fs::path& station, std::int64_t patient, int position, char c) {
  std::string bytes = read_bytes(station / "PMAS");
  // A slot: the tag, two bytes of length, then the text.
  bytes[static_cast<std::size_t>(patient) * 210 + 3 + static_cast<std::size_t>(position - 1)] = c;
  write_bytes(station / "PMAS", bytes);
}

void delete_patient(const fs::path& station, std::int64_t patient) {
  std::string bytes = read_bytes(station / "PMAS");
  std::string slot(210, '\0');
  slot.replace(0, 4, std::string("S\x01\x00*", 4));
  bytes.replace(static_cast<std::size_t>(patient) * 210, 210, slot);
  write_bytes(station / "PMAS", bytes);
}

// The archive of a full purge written again with the first line of the
// patient's records changed by edit (a line it empties is left out).
void edit_archived_record(const fs::path& station, std::int64_t patient,
                          const std::function<std::string(std::string)>& edit) {
  const fs::path archive = archive_ending(station, "-full.jsonl.gz");
  std::string text;
  bool edited = false;
  read_archive_lines(archive.string(), [&](std::string_view line) {
    std::string kept(line);
    if (!edited && json::parse(line)["patient"] == patient) {
      edited = true;
      kept = edit(kept);
    }
    if (!kept.empty()) text += kept + "\n";
  });
  fs::remove(archive);
  ArchiveWriter writer(archive.string(), 0600);
  writer.add_piece([text] { return text; });
  writer.finish();
}

std::string archive_name(const fs::path& station, std::string_view ending) {
  return archive_ending(station, ending).filename().string();
}

struct Refusal {
  const char* what;
  // Makes the station one the restore of the patient must refuse; gives the
  // restore's further arguments.
  std::function<std::vector<std::string>(ArchivedStation&, std::int64_t patient)> setup;
  const char* cause;   // in the refusal's text
  bool quick = false;  // the station is purged quickly first
};

std::int64_t patient_of_mode(const ArchivedStation& s, const std::vector<std::int64_t>& patients,
                             char mode) {
  const StationBytes now(s.dir());
  for (std::int64_t p : patients) {
    if (patient_text(now, p).size() >= 116 && patient_text(now, p)[115] == mode) return p;
  }
  return 0;
}

const Refusal kRefusals[] = {
    {"the PMAS record holds no patient any more",
     [](ArchivedStation& s, std::int64_t p) {
       delete_patient(s.dir(), p);
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "holds no patient"},
    {"the patient was restored already",
     [](ArchivedStation& s, std::int64_t p) {
       EXPECT_EQ(s.restore(p, {"--mark-mode", "2"}).status, 0);
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "no longer as the clearing left it"},
    {"a full purge since, without the archive, took the records",
     [](ArchivedStation& s, std::int64_t) {
       fs::rename(s.dir() / "krz-archive", s.dir() / "away");
       s.purge(true);
       fs::rename(s.dir() / "away", s.dir() / "krz-archive");
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "no longer those the clearing left", true},
    {"a later archive holds a newer state",
     [](ArchivedStation& s, std::int64_t p) {
       // Restored, then cleared again by the next full purge.
       const std::string first = archive_name(s.dir(), "-full-cleared.jsonl.gz");
       EXPECT_EQ(s.restore(p, {"--mark-mode", "2"}).status, 0);
       set_pmas_character(s.dir(), p, catalogue::kMarkModePosition, '0');
       s.purge(true);
       return std::vector<std::string>{"--mark-mode", "2", "--from", first};
     },
     "already holds a newer state"},
    {"a full purge was interrupted",
     [](ArchivedStation& s, std::int64_t) {
       write_bytes(s.dir() / "KRZJRNL", "interrupted");
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "interrupted"},
    {"the archive lacks a record of the chain",
     [](ArchivedStation& s, std::int64_t p) {
       edit_archived_record(s.dir(), p, [](std::string) { return std::string(); });
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "does not hold the whole chain"},
    {"an archived record is not as the purge wrote it",
     [](ArchivedStation& s, std::int64_t p) {
       // The same value written another way: not the purge's own line.
       edit_archived_record(s.dir(), p, [](std::string line) {
         const std::string field = "\"value_4\":\"";
         const std::size_t at = line.find(field);
         return at == std::string::npos ? line : line.insert(at + field.size(), 1, '0');
       });
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "would not be the one archived"},
    {"the mark mode would clear the patient again",
     [](ArchivedStation&, std::int64_t) { return std::vector<std::string>{}; },
     "mark mode is \"0\""},
    {"the station has a defect",
     [](ArchivedStation& s, std::int64_t) {
       // After a full purge every record is on a chain: one chain now
       // names a record TRANSRC2 no longer has.
       fs::resize_file(s.dir() / "TRANSRC2", fs::file_size(s.dir() / "TRANSRC2") - 112);
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "repair it before a restore"},
    {"a transaction record cut short at the end of its file",
     [](ArchivedStation& s, std::int64_t) {
       // A record no chain reaches, cut short: the appended records would
       // take its number, and its bytes.
       const std::string records = read_bytes(s.dir() / "TRANSREC");
       write_bytes(s.dir() / "TRANSREC", records + records.substr(0, 30));
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "cut short"},
    {"no link could name the appended records",
     [](ArchivedStation& s, std::int64_t) {
       // A TRANSREC of 999,999 records (their slots never written).
       fs::resize_file(s.dir() / "TRANSREC", 999999 * 65);
       return std::vector<std::string>{"--mark-mode", "2"};
     },
     "most 999,999"},
    {"the archive is not one named",
     [](ArchivedStation&, std::int64_t) {
       return std::vector<std::string>{"--from", "20000101-000000-full.jsonl.gz"};
     },
     "not an archive of the station"},
};

TEST(ArchiveRestore, IsRefusedWithEveryFileAsItWasWhenTheStationNoLongerFits) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    TempDir dir;
    ArchivedStation s(dir.path(), 40, refusal.quick ? 5 : 3,
                      refusal.quick ? kQuick : std::vector<std::string>{});
    s.purge(!refusal.quick);
    const fs::path clearing =
        archive_ending(s.dir(), refusal.quick ? "-quick.jsonl.gz" : "-full-cleared.jsonl.gz");
    const std::int64_t patient = patient_of_mode(s, patients_in(clearing, "patient cleared"), '0');
    ASSERT_GT(patient, 0);
    const std::vector<std::string> more = refusal.setup(s, patient);
    const auto files = snapshot(s.dir());
    const ToolResult r = s.restore(patient, more);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(refusal.cause), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    EXPECT_TRUE(snapshot(s.dir()) == files);
  }
}

TEST(ArchiveRestore, IsRefusedWhileKrzHoldsTheStation) {
  TempDir dir;
  ArchivedStation s(dir.path(), 30, 3);
  s.purge(true);
  const auto cleared = patients_in(archive_ending(s.dir(), "-full.jsonl.gz"), "patient cleared");
  ASSERT_FALSE(cleared.empty());
  StationLock lock;
  lock.acquire(s.dir().string() + "/");
  const auto files = snapshot(s.dir());
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--mark-mode", "2"}, {"--mark-mode", "2", "--dry-run"}}) {
    const ToolResult r = s.restore(cleared[0], more);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("station in use"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(snapshot(s.dir()) == files);
}

TEST(ArchiveRestore, ADryRunSaysWhatWouldChangeAndChangesNothing) {
  TempDir dir;
  ArchivedStation s(dir.path(), 30, 3);
  s.purge(true);
  const auto cleared = patients_in(archive_ending(s.dir(), "-full.jsonl.gz"), "patient cleared");
  ASSERT_FALSE(cleared.empty());
  const auto files = snapshot(s.dir());
  const ToolResult dry = s.restore(cleared[0], {"--mark-mode", "2", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(snapshot(s.dir()) == files);
  const ToolResult done = s.restore(cleared[0], {"--mark-mode", "2"});
  ASSERT_EQ(done.status, 0) << done.err;
  // The same lines, then the verdict in place of the dry run's last line.
  const std::vector<std::string> planned = lines_of(dry.out), made = lines_of(done.out);
  ASSERT_LT(planned.size(), made.size());
  EXPECT_EQ(planned.back(), "dry run: nothing was changed");
  EXPECT_TRUE(std::equal(planned.begin(), planned.end() - 1, made.begin()));
}

// ---------------------------------------------------------------------------
// Finding
// ---------------------------------------------------------------------------

TEST(ArchiveList, GoesOnPastADamagedArchiveAndNamesIt) {
  TempDir dir;
  ArchivedStation s(dir.path(), 30, 3);
  s.purge(true);
  write_bytes(s.dir() / "krz-archive" / "20000101-000000-quick.jsonl.gz", "not compressed");
  const ToolResult list = krzdata({"archive", "list", s.dir().string()});
  EXPECT_EQ(list.status, 1);
  const std::vector<std::string> rows = lines_of(list.out);
  ASSERT_EQ(rows.size(), 4u) << list.out;
  EXPECT_NE(rows[1].find("damaged"), std::string::npos) << list.out;
  EXPECT_NE(rows[3].find("-full.jsonl.gz"), std::string::npos) << list.out;
  EXPECT_NE(list.err.find("20000101-000000-quick.jsonl.gz"), std::string::npos) << list.err;
}

}  // namespace
}  // namespace krz::testing
