// The full purge's copy in file order writes exactly the files frozen in
// file_order_copy_expected.inc: on interleaved stations (marks anywhere,
// long chains, mostly chainless patients, records stored with other numeric
// letters, six-digit record numbers), every file of the station after the
// purge has its frozen checksum, whatever sizes the copy works in.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "purge/file_order_copy.hpp"
#include "purge/purge_run.hpp"
#include "runtime/channels.hpp"
#include "runtime/checksum.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// Every seventh TRANSREC record is stored with Decimals where the copy reads
// integers, where they fit in the slot: the copy converts it through its
// values.
void store_some_records_as_decimals(const Station& station) {
  Channels channels;
  channels.open(make_temp((station.trans_dir() / "TRANSREC").string()), 65, 10);
  StringVar a, b, link;
  Decimal n1, n2, n3, n4;
  for (std::int32_t record = 1; record <= channels.record_count(10); record += 7) {
    channels.read_record(10, record, "sbsbbsb", {a, n1, b, n2, n3, link, n4});
    try {
      channels.write_record(10, record, "sbsbbsb", {a, n1, b, n2, n3, link, n4});
    } catch (const RuntimeError& error) {
      if (error.code() != codes::kRecordLayout) throw;
    }
  }
  channels.close(10);
}

// File name → CRC-32C of its bytes, as "NAME=xxxxxxxx" lines.
std::string checksums_of(const Station& station) {
  std::string lines;
  for (const auto& [path, bytes] : snapshot(station)) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08" PRIx32,
                  crc32c(0, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    lines += fs::path(path).filename().string() + "=" + crc + "\n";
  }
  return lines;
}

struct DifferentialCase {
  const char* what;
  InterleavedPlan plan;
  const char* checksums;  // frozen
};

const DifferentialCase kCases[] = {
#include "file_order_copy_expected.inc"
};

TEST(FileOrderCopy, WritesTheFrozenFiles) {
  for (const DifferentialCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Station station;
    write_interleaved_station(station, c.plan);
    store_some_records_as_decimals(station);
    station.write_handover();
    RunResult result = station.run_krz();
    ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
    EXPECT_EQ(checksums_of(station), c.checksums);
  }
}

// Windows and read runs of a few records: every station crosses many windows
// of the new files and many runs of the old ones, a window and a run of one
// record included, and the largest one with six-digit record numbers crosses
// them by the dozen. The files must come out as they do at the copy's own
// sizes.
TEST(FileOrderCopy, WritesTheSameFilesWhateverItsWindowAndReadRunSizes) {
  struct Sizes {
    const char* what;
    FileOrderCopySizes sizes;
    bool with_largest;
  };
  const Sizes sizes[] = {
      {"one record at a time", {1, 1}, false},
      {"a window of 15 and a run of 4 short records", {1000, 300}, false},
      {"a window of a few runs", {16 << 10, 4 << 10}, false},
      {"a run longer than the window", {2 << 10, 16 << 10}, false},
      {"windows of 64 KiB", {64 << 10, 8 << 10}, true},
  };
  for (const Sizes& s : sizes) {
    for (const DifferentialCase& c : kCases) {
      if (c.plan.patients >= 20000 && !s.with_largest) continue;
      SCOPED_TRACE(std::string(s.what) + ", " + c.what);
      Station station;
      write_interleaved_station(station, c.plan);
      store_some_records_as_decimals(station);
      station.write_handover();
      RunResult result =
          station.run_in_process([&](PurgeRun& run) { run.set_copy_sizes(s.sizes); });
      ASSERT_EQ(result.started, "ZAMENU");
      EXPECT_EQ(checksums_of(station), c.checksums);
    }
  }
}

}  // namespace
}  // namespace krz::testing
