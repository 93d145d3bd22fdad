// Run-time errors reach ZAFAIL with their text, source line and the PMAS
// record in progress; when ZAFAIL cannot be started the report is shown.
#include <gtest/gtest.h>

#include <fstream>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

void full_purge_station(Station& station, const std::vector<Patient>& patients,
                        const std::vector<Transaction>& first) {
  station.write_status("010192", 7);
  station.write_patients(patients);
  station.write_transactions(first, {});
  station.write_handover();
}

Patient chain_patient(const std::string& head, const std::string& master,
                      const std::string& dates) {
  Patient p;
  p.head = head;
  p.tail = head;
  p.master_mark = master;
  p.dates_mark = dates;
  return p;
}

void expect_failure(const RunResult& result, std::int16_t line, const std::string& record,
                    const std::string& text_part) {
  ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.received->error_line(), line);
  EXPECT_EQ(result.received->error_detail_1().view(), record);
  EXPECT_EQ(result.received->error_detail_2().view(), "0");
  EXPECT_NE(result.received->error_text().view().find(text_part), std::string_view::npos)
      << result.received->error_text().view();
}

TEST(ErrorPath, MissingStatusFile) {
  Station station;
  full_purge_station(station, {}, {});
  fs::remove(station.status_dir() / "IFKRZ");
  RunResult result = station.run_krz();
  expect_failure(result, 153, "0", "IFKRZ");
  EXPECT_FALSE(fs::exists(station.trans_dir() / "TRANS"));
}

TEST(ErrorPath, WalkMeetsAMissingRecord) {
  Station station;
  // The master mark names record 2, which is missing: the verification finds
  // it off the chain before the walk from it would read it, and the run
  // keeps the patient's whole chain instead of failing.
  full_purge_station(station, {chain_patient("0000001", "0000002", "0000003")}, {{"t1", "END"}});
  RunResult result = station.run_krz();
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  EXPECT_EQ(station.read_transactions("TRANSREC", false).size(), 1u);
  const PatientLinks links = links_of(station, 1);
  EXPECT_EQ(links.head, "0000001");
  EXPECT_EQ(links.master_mark, "0000001");
  EXPECT_EQ(links.dates_mark, "0000001");
  EXPECT_EQ(station.status_values()[0], "120192");
}

TEST(ErrorPath, CopyMeetsAMissingRecord) {
  Station station;
  full_purge_station(station, {chain_patient("0000001", "0000001", "0000000")},
                     {{"t1", "0000009"}});
  RunResult result = station.run_krz();
  expect_failure(result, 177, "2", "TRANSREC");
}

TEST(ErrorPath, DatesFileTooShortForTheSecondPatient) {
  Station station;
  full_purge_station(station,
                     {chain_patient("0000001", "0000001", "0000000"),
                      chain_patient("0000002", "0000002", "0000000")},
                     {{"t1", "END"}, {"t2", "END"}});
  // Cut DATES down to the first patient's record.
  fs::resize_file(station.data_dir() / "DATES", 150);
  RunResult result = station.run_krz();
  expect_failure(result, 177, "3", "DATES");
}

TEST(ErrorPath, FallbackReportWhenZafailIsMissing) {
  Station station;
  full_purge_station(station, {}, {});
  fs::remove(station.status_dir() / "IFKRZ");
  station.remove_program("ZAFAIL");
  RunResult result = station.run_krz();
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.started, "");
  EXPECT_NE(result.screen.find(" ERROR IN LINE 153"), std::string::npos) << result.screen;
  EXPECT_NE(result.screen.find("IFKRZ"), std::string::npos);
}

// The one case that ends on the error output: no hand-over for ZAFAIL can be
// written (a directory stands where its temporary file goes).
TEST(ErrorPath, HandoverToZafailThatCannotBeWrittenEndsOnTheErrorOutput) {
  Station station;
  full_purge_station(station, {}, {});
  fs::remove(station.status_dir() / "IFKRZ");
  fs::create_directory(station.root() / "qzcommon.$$$.new");
  RunResult result = station.run_krz();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.started, "");
  EXPECT_NE(result.error_output.find("IFKRZ"), std::string::npos) << result.error_output;
  EXPECT_NE(result.error_output.find(" ERROR IN LINE 153; ZAFAIL was not started: "),
            std::string::npos)
      << result.error_output;
  EXPECT_NE(result.screen.find(" ERROR IN LINE 153"), std::string::npos);
}

TEST(ErrorPath, MalformedHandoverEndsBeforeTheScreen) {
  Station station;
  full_purge_station(station, {}, {});
  {
    std::ofstream damaged(station.root() / "qzcommon.$$$", std::ios::binary | std::ios::trunc);
    damaged << "S";
  }
  RunResult result = station.run_krz();
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.started, "");
  EXPECT_NE(result.error_output.find("CC"), std::string::npos) << result.error_output;
  EXPECT_TRUE(fs::exists(station.root() / "qzcommon.$$$"));
}

}  // namespace
}  // namespace krz::testing
