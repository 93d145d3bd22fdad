// A full purge of a station with several patients whose chains interleave in
// both transaction files: every file as the purge leaves it.
#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

Decimal number(int n) {
  return decimal_from_integer(static_cast<std::int16_t>(n));
}

// Patients (PMAS records 2..6):
//   1  chain a1 -> b1 -> a3 -> END, mark on b1: a1 dropped
//   2  cleared (mode 0), chain a2 -> END stays unreachable
//   3  deleted
//   4  chain b2 -> a4 -> b3 -> END, whole chain kept
//   5  chainless
struct Fixture {
  Station station;
  RunResult result;

  Fixture() {
    station.write_status("010192", 30);
    std::vector<Patient> patients(5);
    patients[0] = {"0000001", "0000003", "1000001", "0000000", '2', false};
    patients[1] = {"0000002", "0000002", "0000002", "0000002", '0', false};
    patients[2] = {"0000000", "0000000", "0000000", "0000000", '2', true};
    patients[3] = {"1000002", "1000003", "1000002", "1000002", '1', false};
    patients[4] = {"0000000", "0000000", "0000000", "0000000", '2', false};
    station.write_patients(patients);
    station.write_transactions({{"a1", "1000001"}, {"a2", "END"}, {"a3", "END"}, {"a4", "1000003"}},
                               {{"b1", "0000003"}, {"b2", "0000004"}, {"b3", "END"}});
    station.write_handover();
    result = station.run_krz();
  }
};

TEST(FullPurge, CopiesRetainedChainsInPatientOrder) {
  Fixture f;
  ASSERT_EQ(f.result.started, "ZAMENU") << f.result.error_output;
  // Patient 1: b1 -> a3; patient 4: b2 -> a4 -> b3.
  auto first = f.station.read_transactions("TRANSREC", false);
  auto second = f.station.read_transactions("TRANSRC2", true);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].payload, "b1");
  EXPECT_EQ(second[0].link, "0000001");
  EXPECT_EQ(first[0].payload, "a3");
  EXPECT_EQ(first[0].link, "END");
  EXPECT_EQ(second[1].payload, "b2");
  EXPECT_EQ(second[1].link, "0000002");
  EXPECT_EQ(first[1].payload, "a4");
  EXPECT_EQ(first[1].link, "1000003");
  EXPECT_EQ(second[2].payload, "b3");
  EXPECT_EQ(second[2].link, "END");
}

TEST(FullPurge, RewritesLinksBillingHeaderAndStatus) {
  Fixture f;
  ASSERT_EQ(f.result.started, "ZAMENU") << f.result.error_output;
  PatientLinks p1 = links_of(f.station, 1);
  EXPECT_EQ(p1.head, "1000001");
  EXPECT_EQ(p1.tail, "0000001");
  EXPECT_EQ(p1.master_mark, "1000001");
  EXPECT_EQ(p1.dates_mark, "0000000");
  PatientLinks p4 = links_of(f.station, 4);
  EXPECT_EQ(p4.head, "1000002");
  EXPECT_EQ(p4.tail, "1000003");
  EXPECT_EQ(p4.master_mark, "1000002");
  EXPECT_EQ(p4.dates_mark, "1000002");
  PatientLinks p2 = links_of(f.station, 2);
  EXPECT_EQ(p2.head, "0000000");

  // Only the link characters changed.
  Patient expected_p1 = {"1000001", "0000001", "1000001", "0000000", '2', false};
  EXPECT_EQ(f.station.patient_text(1), Station::make_patient_text(expected_p1, 1));
  EXPECT_EQ(f.station.dates_text(1), Station::make_dates_text(expected_p1, 1));

  std::vector<Decimal> billing = f.station.billing();
  EXPECT_EQ(billing, (std::vector<Decimal>{number(2), number(5)}));

  std::vector<Decimal> header = f.station.header();
  EXPECT_EQ(header[0], number(7));  // next free patient record, unchanged
  EXPECT_EQ(header[1], number(3));  // TRANSREC now holds 2 records
  EXPECT_EQ(header[2], number(4));  // TRANSRC2 holds 3
  EXPECT_EQ(header[3], number(6));

  EXPECT_EQ(f.station.status_values(), (std::vector<std::string>{"120192", "30"}));
  for (const char* name : {"TRANS", "TRANS2", "POINTER"}) {
    EXPECT_FALSE(fs::exists(f.station.trans_dir() / name)) << name;
  }
}

TEST(FullPurge, ScreenShowsBothPassesWithPatientNumbers) {
  Fixture f;
  const std::string& screen = f.result.screen;
  auto pass1 = screen.find("PASS 1        PATIENT# ");
  auto pass2 = screen.find("PASS 2        PATIENT#        ");
  ASSERT_NE(pass1, std::string::npos);
  ASSERT_NE(pass2, std::string::npos);
  EXPECT_LT(pass1, pass2);
  // The second pass shows only the patients with a retained chain.
  std::string second = screen.substr(pass2);
  EXPECT_NE(second.find("\x1b[13;53f1"), std::string::npos);
  EXPECT_NE(second.find("\x1b[13;53f4"), std::string::npos);
  EXPECT_EQ(second.find("\x1b[13;53f2"), std::string::npos);
}

TEST(FullPurge, EmptyStationStillReplacesTheFiles) {
  Station station;
  station.write_status("010192", 7);
  station.write_patients({});
  station.write_transactions({{"a1", "END"}}, {{"b1", "END"}});
  station.write_handover();
  RunResult result = station.run_krz();
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  EXPECT_TRUE(station.read_transactions("TRANSREC", false).empty());
  EXPECT_TRUE(station.read_transactions("TRANSRC2", true).empty());
  EXPECT_TRUE(station.billing().empty());
  EXPECT_EQ(station.header()[1], number(1));
  EXPECT_EQ(station.header()[2], number(1));
  EXPECT_EQ(result.screen.find("\x1b[13;53f"), std::string::npos);
}

}  // namespace
}  // namespace krz::testing
