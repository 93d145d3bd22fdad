// The choice between a quick and a full purge from the status file, and what
// each does to IFKRZ.
#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

// One patient with a chain of one transaction, so both modes have work.
void prepare(Station& station, const std::string& last_purge, std::int16_t interval,
             const std::string& today) {
  // The station's clock is fixed here, so the day count depends only on the case and not on when
  // the test runs.
  station.today = today;
  station.write_status(last_purge, interval);
  Patient p;
  // Head, tail and mark all name record 1, the only transaction, and its END link closes the chain
  // there.
  p.head = p.tail = p.master_mark = "0000001";
  station.write_patients({p});
  station.write_transactions({{"T1.1", "END"}}, {});
  station.write_handover();
}

struct ModeCase {
  const char* what;
  const char* last_purge;
  std::int16_t interval;
  const char* today;
  bool full;
};

TEST(ModeDecision, IntervalFromStatusFile) {
  // The expected mode follows from counting both end days: full when today minus the last purge,
  // plus one, is at least the interval. From 112592 to 120192 is 6 days, counted as 7, so interval
  // 7 is reached; from 112692 it is 6, one short. A later status date counts negative: 121592
  // gives -13, below 7 but above -20.
  const ModeCase cases[] = {
      {"interval passed", "112492", 7, "120192", true},
      {"interval just reached", "112592", 7, "120192", true},
      {"one day short", "112692", 7, "120192", false},
      {"same day, interval 1", "120192", 1, "120192", true},
      {"same day, interval 2", "120192", 2, "120192", false},
      {"interval 0, yesterday's date later", "120292", 0, "120192", true},
      {"status date later than today", "121592", 7, "120192", false},
      {"century change", "123199", 2, "010100", true},
      {"negative interval", "121592", -20, "120192", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh station for each case keeps one purge's files and status from deciding the next.
    Station station;
    prepare(station, c.last_purge, c.interval, c.today);
    std::string status_before = station.file_bytes(station.status_dir() / "IFKRZ");

    RunResult result = station.run_krz();

    EXPECT_EQ(result.started, "ZAMENU") << result.error_output;
    if (c.full) {
      EXPECT_NE(result.screen.find("F i l e   P u r g e   I n   P r o g r e s s"),
                std::string::npos);
      // A full purge moves the date to today and keeps the interval, even zero or negative.
      EXPECT_EQ(station.status_values(),
                (std::vector<std::string>{c.today, std::to_string(c.interval)}));
    } else {
      EXPECT_NE(result.screen.find("Q u i c k   P u r g e   I n   P r o g r e s s"),
                std::string::npos);
      // A quick purge must leave the status untouched, or the count towards the next full purge
      // would start again.
      EXPECT_EQ(station.file_bytes(station.status_dir() / "IFKRZ"), status_before);
      EXPECT_TRUE(std::filesystem::exists(station.trans_dir() / "TRANSREC"));
      EXPECT_FALSE(std::filesystem::exists(station.trans_dir() / "TRANS"));
      EXPECT_FALSE(std::filesystem::exists(station.data_dir() / "BILLING"));
    }
  }
}

TEST(ModeDecision, MenuReceivesTheCommonAreaAsLoaded) {
  Station station;
  prepare(station, "112492", 7, "120192");
  RunResult result = station.run_krz();
  ASSERT_EQ(result.started, "ZAMENU");
  // The checks below dereference the received area, so the test has to stop here without one.
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.received->today_date().view(), "120192");
  EXPECT_EQ(result.received->string(2).view(), "carried 2");
  EXPECT_EQ(result.received->integer(5), 555);
  EXPECT_TRUE(result.received->error_text().empty());
  EXPECT_FALSE(std::filesystem::exists(station.root() / "qzcommon.$$$"));
}

}  // namespace
}  // namespace krz::testing
