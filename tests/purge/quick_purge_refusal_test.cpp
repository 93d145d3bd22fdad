// A quick purge judges every record it will read or write before its first
// change: a damaged record refuses the station at ZAFAIL with the report the
// clearing's own read or write would give there, and nothing changed.
#include <gtest/gtest.h>

#include <fstream>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

Patient with_chain(int n, char mode, const std::string& master) {
  Patient p;
  p.head = p.tail = "000000" + std::to_string(n);
  p.mark_mode = mode;
  p.master_mark = master;
  return p;
}

// Patient 1 is kept, 2 and 5 are cleared, 3 is deleted, 4 has no chain: the
// clearing of patient 2 comes before every damage below but the header's.
std::vector<Patient> patients() {
  Patient deleted = with_chain(3, '0', "0000000");
  deleted.deleted = true;
  Patient chainless = with_chain(4, '0', "0000000");
  chainless.head = "0000000";
  return {with_chain(1, '1', "0000001"), with_chain(2, '0', "0000000"), deleted, chainless,
          with_chain(5, '1', "0000000")};
}

// The bytes of one record slot, replaced in place.
void put_slot(const fs::path& file, int record_length, int record, const std::string& slot) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(record - 1) * record_length);
  out << slot << std::string(static_cast<std::size_t>(record_length) - slot.size(), '\0');
}

std::string string_slot(const std::string& text) {
  return std::string("S") + static_cast<char>(text.size() & 0xFF) +
         static_cast<char>(text.size() >> 8) + text;
}

const std::string kUnknownTag = "\xFF";

struct Damage {
  const char* name;
  std::function<void(const Station&)> apply;
  bool archive = false;
  // The refusal; no line: the quick purge goes through.
  std::int16_t line = 0;
  const char* record = "";
  const char* code = "";
  const char* text = "";  // how the error's text begins, after its code
};

void PrintTo(const Damage& damage, std::ostream* out) {
  *out << damage.name;
}

fs::path pmas(const Station& s) {
  return s.data_dir() / "PMAS";
}
fs::path dates(const Station& s) {
  return s.data_dir() / "DATES";
}
fs::path accounts(const Station& s) {
  return s.trans_dir() / "ACCOUNTS";
}

const Damage kDamages[] = {
    {"HeaderValueOfAnotherKind",
     [](const Station& s) { put_slot(pmas(s), 210, 1, string_slot("header")); }, false, 175, "0",
     "RL", "read of PMAS record 1: 16 values asked, the record holds 1"},
    {"PatientRecordWithoutValues", [](const Station& s) { put_slot(pmas(s), 210, 5, ""); }, false,
     183, "5", "RL", "read of PMAS record 5: 1 values asked, the record holds 0"},
    {"PmasShorterThanItsHeader", [](const Station& s) { fs::resize_file(pmas(s), 4 * 210); }, false,
     183, "5", "RN", "read of PMAS record 5: beyond the end (4 records)"},
    {"DatesRecordWithTheTextAlone",
     [](const Station& s) { put_slot(dates(s), 150, 5, string_slot(s.dates_text(5))); }, false, 189,
     "6", "RL", "read of DATES record 5: 4 values asked, the record holds 1"},
    {"DatesShorterThanThePatients", [](const Station& s) { fs::resize_file(dates(s), 4 * 150); },
     false, 189, "6", "RN", "read of DATES record 5: beyond the end (4 records)"},
    {"DamagedAccountOfAClearedPatient",
     [](const Station& s) { put_slot(accounts(s), 14, 5, kUnknownTag); }, false, 190, "6", "RL",
     "write of ACCOUNTS record 5: damaged record: "},
    // The archive keeps the value the clearing empties: it is read first.
    {"AccountOfAnotherKindReadForTheArchive",
     [](const Station& s) { put_slot(accounts(s), 14, 5, string_slot("AC")); }, true, 190, "6",
     "RL", "read of ACCOUNTS record 5: value 1: "},
    // Only an account holding exactly its integer is written without the
    // write's checks; these are not, and take them.
    {"AccountWithAByteAfterItsValue",
     [](const Station& s) { put_slot(accounts(s), 14, 5, std::string("I\x05\x00\x01", 4)); }, false,
     190, "6", "RL", "write of ACCOUNTS record 5: damaged record: "},
    {"AccountOfTwoValues",
     [](const Station& s) {
       put_slot(accounts(s), 14, 5, std::string("I\x05\x00", 3) + string_slot("ABCDEFGH"));
     }},
    {"AccountOfADecimal",
     [](const Station& s) {
       put_slot(accounts(s), 14, 5, std::string("B\x01\0\0\0\0\0\0\x10", 9));
     }},
    {"AccountMissingForTheArchive", [](const Station& s) { fs::resize_file(accounts(s), 4 * 14); },
     true, 190, "6", "RN", "read of ACCOUNTS record 5: beyond the end (4 records)"},
    // What the clearing never reads stays the other programs' business.
    {"RecordsThePurgeDoesNotTouch",
     [](const Station& s) {
       put_slot(dates(s), 150, 3, kUnknownTag);          // deleted patient
       put_slot(dates(s), 150, 4, kUnknownTag);          // chainless patient
       put_slot(accounts(s), 14, 1, kUnknownTag);        // kept patient
       put_slot(accounts(s), 14, 2, string_slot("AC"));  // written over without a read
     }},
    {"AccountsShorterWithoutAnArchive",
     [](const Station& s) { fs::resize_file(accounts(s), 4 * 14); }},
};

// The station of the table with one damage applied; the last full purge
// given in IFKRZ decides the mode.
void write_damaged_station(Station& station, const Damage& damage, const char* last_full_purge) {
  station.write_status(last_full_purge, 30);
  station.write_patients(patients());
  station.write_transactions(
      {{"t1", "END"}, {"t2", "END"}, {"t3", "END"}, {"t4", "END"}, {"t5", "END"}}, {});
  station.write_handover();
  if (damage.archive) fs::create_directory(station.status_dir() / "krz-archive");
  damage.apply(station);
}

void expect_refused_as(const RunResult& result, const Damage& damage) {
  ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
  ASSERT_TRUE(result.received);
  const std::string text(result.received->error_text().view());
  const std::string expected = std::string(damage.code) + ": " + damage.text;
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(result.received->error_line(), damage.line);
  EXPECT_EQ(result.received->error_detail_1().view(), damage.record);
}

class QuickPurgeRefusal : public ::testing::TestWithParam<Damage> {};

TEST_P(QuickPurgeRefusal, RefusesAtTheFirstBadRecordWithNothingChanged) {
  const Damage& damage = GetParam();
  Station station;
  // The last full purge was yesterday: a quick purge.
  write_damaged_station(station, damage, "113092");
  const Snapshot before = snapshot(station);

  const RunResult result = station.run_krz();
  if (damage.line == 0) {
    ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
    EXPECT_EQ(links_of(station, 2).head, "0000000");
    EXPECT_EQ(links_of(station, 5).head, "0000000");
    EXPECT_EQ(links_of(station, 1).head, "0000001");
    return;
  }
  expect_refused_as(result, damage);
  EXPECT_EQ(snapshot(station), before);
}

INSTANTIATE_TEST_SUITE_P(Damages, QuickPurgeRefusal, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A full purge clears in its second pass, after its journal, from which it
// only goes forward: an account its clearing cannot write would stop every
// rerun there. It is judged before the journal, and refused as the first
// pass of a purge that cleared as it went refused it, with nothing changed.
class FullPurgeRefusal : public ::testing::TestWithParam<Damage> {};

TEST_P(FullPurgeRefusal, RefusesBeforeItsJournalWithNothingChanged) {
  const Damage& damage = GetParam();
  Station station;
  // The last full purge lies far back: a full purge.
  write_damaged_station(station, damage, "010192");
  const Snapshot before = snapshot(station);

  expect_refused_as(station.run_krz(), damage);
  EXPECT_FALSE(fs::exists(station.trans_dir() / "KRZJRNL"));
  EXPECT_EQ(snapshot(station), before);
}

std::vector<Damage> damaged_accounts() {
  std::vector<Damage> accounts;
  for (const Damage& damage : kDamages) {
    if (std::string_view(damage.text).find("ACCOUNTS") != std::string_view::npos) {
      accounts.push_back(damage);
    }
  }
  return accounts;
}

INSTANTIATE_TEST_SUITE_P(Damages, FullPurgeRefusal, ::testing::ValuesIn(damaged_accounts()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krz::testing
