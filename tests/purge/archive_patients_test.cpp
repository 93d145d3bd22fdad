// The patient each dropped record is archived under, where chains run back
// and forth between the two transaction files: every record of a cleared
// patient's chain and every record before a kept chain's start carries its
// own patient, and a record no walked chain reaches carries none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "purgefiles/archive_file.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// Patients (PMAS records 2..4):
//   1  cleared (mode 0): a1 -> b1 -> a2 -> b2 -> END, all dropped
//   2  a3 -> b3 -> a4 -> b4 -> END, master mark on b4: three records before it
//   3  deleted, its head a5: reached by no chain the purge walks
void write_crossing_station(Station& station) {
  station.write_status("010192", 30);
  std::vector<Patient> patients(3);
  patients[0] = {"0000001", "1000002", "0000001", "0000001", '0', false};
  patients[1] = {"0000003", "1000004", "1000004", "0000000", '2', false};
  patients[2] = {"0000005", "0000005", "0000005", "0000005", '2', true};
  station.write_patients(patients);
  station.write_transactions(
      {{"a1", "1000001"}, {"a2", "1000002"}, {"a3", "1000003"}, {"a4", "1000004"}, {"a5", "END"}},
      {{"b1", "0000002"}, {"b2", "END"}, {"b3", "0000004"}, {"b4", "END"}});
  fs::create_directory(station.status_dir() / "krz-archive");
  station.write_handover();
}

TEST(ArchivedPurge, EachRecordOfACrossingChainKeepsItsOwnPatient) {
  Station station;
  write_crossing_station(station);
  ASSERT_EQ(station.run_krz().started, "ZAMENU");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(station.status_dir() / "krz-archive")) {
    if (entry.path().string().ends_with("-full.jsonl.gz")) files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines;
  read_archive_lines(files[0].string(), [&](std::string_view line) { lines.emplace_back(line); });
  // Each line's beginning, in file order: TRANSREC's records, then TRANSRC2's.
  const std::string cleared = R"({"patient":1,"pmas_record":2,"reason":"patient cleared",)";
  const std::string before = R"({"patient":2,"pmas_record":3,"reason":"before the chain's start",)";
  const std::string unreached = R"({"patient":null,"pmas_record":null,"reason":"unreached",)";
  const std::string expected[] = {
      cleared + R"("file":"TRANSREC","record":1,)",   cleared + R"("file":"TRANSREC","record":2,)",
      before + R"("file":"TRANSREC","record":3,)",    before + R"("file":"TRANSREC","record":4,)",
      unreached + R"("file":"TRANSREC","record":5,)", cleared + R"("file":"TRANSRC2","record":1,)",
      cleared + R"("file":"TRANSRC2","record":2,)",   before + R"("file":"TRANSRC2","record":3,)",
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
  }
}

}  // namespace
}  // namespace krz::testing
