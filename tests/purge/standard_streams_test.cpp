// krz started as a scheduler, a detached service or a pipe starts it: closed
// standard descriptors and a screen nobody reads change no byte of what the
// purge writes, and the purge always completes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

struct StartCase {
  const char* what;
  std::vector<int> closed;
  bool screen_to_closed_pipe;
};

const StartCase kStarts[] = {
    {"standard input, output and error closed", {0, 1, 2}, false},
    {"standard output closed", {1}, false},
    {"standard input closed", {0}, false},
    // krz | head, with head gone: every write to the screen fails.
    {"screen a pipe nobody reads", {}, true},
};

// A full purge is due when the last one lies far back; a quick one the day
// after a full purge. Enough patients that the screen is written out while
// the files are open, not only at the end.
void write_station(Station& station, bool full_purge) {
  write_interleaved_station(station, {.patients = 400, .transactions = 2000});
  if (!full_purge) station.write_status("113092", 7);
  station.write_handover();
}

Snapshot purged_by_krz(const StartCase* start, bool full_purge) {
  Station station;
  write_station(station, full_purge);
  if (start != nullptr) {
    station.closed_descriptors = start->closed;
    station.screen_to_closed_pipe = start->screen_to_closed_pipe;
  }
  RunResult result = station.run_krz();
  EXPECT_EQ(result.started, "ZAMENU")
      << (start ? start->what : "ordinary start") << " " << result.error_output;
  if (result.received) {
    EXPECT_EQ(result.received->today_date().view(), "120192");
  }
  // The lock file stays empty: nothing is ever written to it.
  EXPECT_EQ(station.file_bytes(station.trans_dir() / "KRZLOCK"), "");
  return relative_snapshot(station);
}

TEST(StandardStreams, APurgeStartedWithoutThemWritesExactlyWhatAnOrdinaryStartWrites) {
  for (bool full_purge : {true, false}) {
    const Snapshot expected = purged_by_krz(nullptr, full_purge);
    for (const StartCase& start : kStarts) {
      EXPECT_EQ(purged_by_krz(&start, full_purge), expected)
          << start.what << (full_purge ? ", full purge" : ", quick purge");
    }
  }
}

}  // namespace
}  // namespace krz::testing
