// The chains read ahead on a second thread change nothing the purge writes,
// and the records they hand over are the records the files hold.
#include "purge/chain_read_ahead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

Snapshot purged(const InterleavedPlan& plan, bool read_ahead) {
  Station station;
  write_interleaved_station(station, plan);
  station.write_handover();
  RunResult result =
      station.run_in_process([read_ahead](PurgeRun& run) { run.set_chain_read_ahead(read_ahead); });
  EXPECT_EQ(result.started, "ZAMENU");
  // The snapshot names files by path; the two stations lie in different
  // directories.
  Snapshot files;
  for (const auto& [path, bytes] : snapshot(station)) {
    files[fs::relative(path, station.root()).string()] = bytes;
  }
  return files;
}

TEST(ChainReadAhead, AFullPurgeWritesTheSameFilesWithAndWithoutIt) {
  const std::vector<InterleavedPlan> plans = {
      {36, 200, 12345, false},
      {60, 900, 7, true},   // marks anywhere: DATES marks before PMAS marks too
      {5, 400, 99, true},   // long chains
      {200, 150, 3, true},  // most patients without a chain
  };
  for (const auto& plan : plans) {
    EXPECT_EQ(purged(plan, true), purged(plan, false)) << "seed " << plan.seed;
  }
}

// Record n of a transaction file as it stands, for comparison with what the
// read-ahead hands over.
std::vector<std::uint8_t> record_bytes(const Station& station, const char* name, int length,
                                       int n) {
  const std::string bytes = station.file_bytes(station.trans_dir() / name);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data()) + (n - 1) * length;
  return {begin, begin + length};
}

TEST(ChainReadAhead, HandsOverTheRecordsOfThePatientsChainOnly) {
  Station station;
  // Patient 1 (PMAS record 2): TRANSREC 2 -> TRANSRC2 1 -> END, retained from
  // its head. Patient 2 (record 3): mark mode 0, cleared, never read.
  Patient kept;
  kept.head = "0000002";
  kept.tail = "1000001";
  kept.master_mark = "0000002";
  kept.mark_mode = '1';
  Patient cleared;
  cleared.head = "0000001";
  cleared.tail = "0000001";
  cleared.mark_mode = '0';
  station.write_patients({kept, cleared});
  station.write_transactions({{"c1", "END"}, {"k1", "1000001"}}, {{"k2", "END"}});

  ChainReadAhead read_ahead({(station.data_dir() / "PMAS").string(),
                             (station.data_dir() / "DATES").string(),
                             (station.trans_dir() / "TRANSREC").string(),
                             (station.trans_dir() / "TRANSRC2").string(), 3});
  read_ahead.begin_patient(2);
  // The thread may not have got there yet: ask until it has (a pass would
  // read for itself meanwhile), for at most ten seconds.
  auto take = [&](int file, std::int64_t offset, std::vector<std::uint8_t>& into) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
      if (read_ahead.source(file).fill(offset, into)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  std::vector<std::uint8_t> first(65), second(112);
  ASSERT_TRUE(take(0, 65, first));
  EXPECT_EQ(first, record_bytes(station, "TRANSREC", 65, 2));
  ASSERT_TRUE(take(1, 0, second));
  EXPECT_EQ(second, record_bytes(station, "TRANSRC2", 112, 1));
  // The cleared patient's chain was not read: nothing of it is at hand.
  read_ahead.begin_patient(3);
  EXPECT_FALSE(read_ahead.source(0).fill(0, first));
}

}  // namespace
}  // namespace krz::testing
