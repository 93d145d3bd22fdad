// Clearing of patients whose marks in force hold no link, in both modes; the
// patients a run must not touch.
#include <gtest/gtest.h>

#include "runtime/channels.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

// Patient n (1-based) has a chain of one record: TRANSREC record n.
Patient with_chain(int n, char mode, const std::string& master, const std::string& dates) {
  // Head and tail are the same link because the chain is a single record. The link must be seven
  // characters, so n may only be 1 to 9: 3 gives "0000003", while 10 would give eight characters.
  Patient p;
  p.head = p.tail = "000000" + std::to_string(n);
  p.mark_mode = mode;
  p.master_mark = master;
  p.dates_mark = dates;
  return p;
}

// The two vectors run in parallel: cleared[i] is the expected outcome for patients[i], which is
// patient i + 1.
struct ClearingStation {
  std::vector<Patient> patients;
  std::vector<bool> cleared;
};

// The order matters: the number given to with_chain must equal the patient's position, since the
// checks take patient n from index n - 1.
ClearingStation mixed_patients() {
  ClearingStation s;
  auto add = [&](Patient p, bool cleared) {
    s.patients.push_back(p);
    s.cleared.push_back(cleared);
  };
  add(with_chain(1, '0', "0000001", "0000001"), true);   // mode 0 clears whatever the marks
  add(with_chain(2, '1', "0000000", "0000002"), true);   // mode 1, empty master mark
  add(with_chain(3, '1', "0000003", "0000000"), false);  // mode 1, master mark set
  add(with_chain(4, '2', "0000000", "0000000"), true);   // mode 2, both empty
  add(with_chain(5, '2', "0000000", "0000005"), false);  // mode 2, one mark set
  Patient deleted = with_chain(6, '0', "0000000", "0000000");
  deleted.deleted = true;
  add(deleted, false);
  Patient chainless = with_chain(7, '0', "0000007", "0000007");
  // Only the head is emptied; the tail and both marks still hold a link. Mode 0 would clear this
  // patient if it had a chain, so the empty head alone must keep it untouched.
  chainless.head = "0000000";
  add(chainless, false);
  add(with_chain(8, 'Z', "0000008", "0000000"), false);  // unknown mode is never cleared
  return s;
}

// Joins the record's 16-bit number and its remaining text with "|", so one string comparison
// covers both, as in "103|AC" for patient 3 left alone.
std::string accounts_record(const Station& station, int patient) {
  Channels channels;
  channels.open(make_temp(station.trans_dir().string() + "/ACCOUNTS"), 14, 3);
  std::int16_t value = 0;
  StringVar rest;
  channels.read_record(3, patient, "is", {value, rest});
  return std::to_string(value) + "|" + std::string(rest.view());
}

void check_clearing(bool full_purge) {
  Station station;
  // The date in the status file is all that differs between the two modes here.
  station.write_status(full_purge ? "010192" : "120192", 7);
  ClearingStation s = mixed_patients();
  station.write_patients(s.patients);
  std::vector<Transaction> first;
  // Each record ends its own chain, so the link "000000n" of patient n names a record that exists.
  for (int n = 1; n <= 8; ++n) first.push_back({"T1." + std::to_string(n), "END"});
  station.write_transactions(first, {});
  station.write_handover();

  RunResult result = station.run_krz();
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;

  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("patient " + std::to_string(n));
    const Patient& p = s.patients[n - 1];
    if (s.cleared[n - 1]) {
      PatientLinks links = links_of(station, n);
      EXPECT_EQ(links.head, "0000000");
      EXPECT_EQ(links.tail, "0000000");
      EXPECT_EQ(links.master_mark, "0000000");
      EXPECT_EQ(links.dates_mark, "0000000");
      EXPECT_EQ(accounts_record(station, n), "0|AC");
      // Everything but the links stays as it was.
      std::string expected = Station::make_patient_text(p, n);
      // Characters 161 to 174 are two adjacent seven-character links, and 187 to 193 one more.
      // Both replacements keep the length, so any other changed character fails the comparison.
      expected.replace(161, 14, "00000000000000");
      expected.replace(187, 7, "0000000");
      EXPECT_EQ(station.patient_text(n), expected);
    } else {
      EXPECT_EQ(accounts_record(station, n), std::to_string(100 + n) + "|AC");
      // A full purge may give kept chains new links, so patients 3, 5 and 8 are compared byte for
      // byte only after a quick purge. Patients 6 and 7 must stay identical in both modes.
      if (!full_purge || p.deleted || p.head == "0000000") {
        EXPECT_EQ(station.patient_text(n), Station::make_patient_text(p, n));
        EXPECT_EQ(station.dates_text(n), Station::make_dates_text(p, n));
      }
    }
  }
}

TEST(Clearing, QuickPurgeClearsOnlyUnmarkedPatients) {
  check_clearing(false);
}
TEST(Clearing, FullPurgeClearsTheSamePatients) {
  check_clearing(true);
}

TEST(Clearing, QuickPurgeLeavesTransactionFilesAlone) {
  Station station;
  station.write_status("120192", 7);
  station.write_patients(mixed_patients().patients);
  std::vector<Transaction> first;
  for (int n = 1; n <= 8; ++n) first.push_back({"T1." + std::to_string(n), "END"});
  // No patient links to the T2.1 record; it gives TRANSRC2 content, so the comparison below is not
  // between empty files.
  station.write_transactions(first, {{"T2.1", "END"}});
  station.write_handover();
  std::string before = station.file_bytes(station.trans_dir() / "TRANSREC");
  std::string before2 = station.file_bytes(station.trans_dir() / "TRANSRC2");

  RunResult result = station.run_krz();

  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  EXPECT_EQ(station.file_bytes(station.trans_dir() / "TRANSREC"), before);
  EXPECT_EQ(station.file_bytes(station.trans_dir() / "TRANSRC2"), before2);
  for (const char* name : {"TRANS", "TRANS2", "POINTER"}) {
    EXPECT_FALSE(std::filesystem::exists(station.trans_dir() / name)) << name;
  }
}

}  // namespace
}  // namespace krz::testing
