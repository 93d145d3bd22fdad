// Damaged chains and full transaction files stop the first pass before any
// harm: a loop is found by the walk or by the copy, and no link number past
// six digits is given.
#include <sys/wait.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

struct DamagedStation {
  Station station;
  std::string transrec_before;
  std::string pmas_before;

  DamagedStation(const Patient& p, const std::vector<Transaction>& first,
                 const std::vector<Transaction>& second) {
    station.write_status("010192", 7);
    station.write_patients({p});
    station.write_transactions(first, second);
    station.write_handover();
    transrec_before = station.file_bytes(station.trans_dir() / "TRANSREC");
    pmas_before = station.file_bytes(station.data_dir() / "PMAS");
  }

  // The station tool finds the same damage before a purge is tried.
  int check_status() const {
    std::string command = std::string(KRZDATA_BINARY) + " check --data-dir '" +
                          station.data_dir().string() + "/' --trans-dir '" +
                          station.trans_dir().string() + "/' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What a failed first pass leaves: the old files and links, the old date.
  void expect_untouched() const {
    EXPECT_EQ(station.file_bytes(station.trans_dir() / "TRANSREC"), transrec_before);
    EXPECT_EQ(station.file_bytes(station.data_dir() / "PMAS"), pmas_before);
    EXPECT_EQ(station.status_values()[0], "010192");
    EXPECT_FALSE(fs::exists(station.data_dir() / "BILLING"));
  }
};

Patient patient(char mode, std::string head, std::string master, std::string dates) {
  Patient p;
  p.mark_mode = mode;
  p.head = p.tail = std::move(head);
  p.master_mark = std::move(master);
  p.dates_mark = std::move(dates);
  return p;
}

void expect_zafail(const RunResult& result, const std::string& code, std::int16_t line,
                   const std::string& text_part) {
  ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
  ASSERT_TRUE(result.received);
  std::string_view text = result.received->error_text().view();
  EXPECT_EQ(text.substr(0, 2), code) << text;
  EXPECT_NE(text.find(text_part), std::string_view::npos) << text;
  EXPECT_EQ(result.received->error_line(), line);
  EXPECT_EQ(result.received->error_detail_1().view(), "2");
}

TEST(DamagedChain, LoopFoundByTheWalk) {
  // T1 -> T2 -> T3 -> T2 ...; the walk from the master mark T2 never meets
  // the dates mark, which lies in the other file.
  DamagedStation s(patient('2', "0000001", "0000002", "1000001"),
                   {{"T1", "0000002"}, {"T2", "0000003"}, {"T3", "0000002"}}, {{"U1", "END"}});
  EXPECT_EQ(s.check_status(), 1);
  RunResult result = s.station.run_krz();
  expect_zafail(result, "DC", 224, "patient 1");
  s.expect_untouched();
}

TEST(DamagedChain, LoopFoundByTheCopy) {
  DamagedStation s(patient('2', "0000001", "0000001", "0000000"),
                   {{"T1", "0000002"}, {"T2", "0000001"}}, {});
  EXPECT_EQ(s.check_status(), 1);
  RunResult result = s.station.run_krz();
  expect_zafail(result, "DC", 95, "patient 1");
  s.expect_untouched();
  // The copy stopped at once: no more records than the old files hold.
  EXPECT_LE(fs::file_size(s.station.trans_dir() / "TRANS"), 2u * 65u);
}

TEST(DamagedChain, UnknownMarkModeWithoutMarks) {
  DamagedStation s(patient('7', "0000001", "0000000", "0000000"), {{"T1", "END"}}, {});
  EXPECT_EQ(s.check_status(), 1);
  RunResult result = s.station.run_krz();
  expect_zafail(result, "DC", 190, "mark mode '7'");
  s.expect_untouched();
}

TEST(DamagedChain, NoLinkNumberPastTheLimit) {
  std::vector<Transaction> chain;
  for (int n = 1; n <= 5; ++n) {
    chain.push_back({"T" + std::to_string(n), n == 5 ? "END" : "000000" + std::to_string(n + 1)});
  }
  DamagedStation s(patient('2', "0000001", "0000001", "0000000"), chain, {});
  RunResult result =
      s.station.run_in_process([](PurgeRun& run) { run.set_highest_link_number(3); });
  expect_zafail(result, "TF", 123, "TRANS would need record 4");
  s.expect_untouched();
  // Records 1 and 2 were written with their links; record 3 could not be.
  auto written = s.station.read_transactions("TRANS", false);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].link, "0000003");
}

}  // namespace
}  // namespace krz::testing
