// The full purge's copy in file order writes exactly the files the copy
// chain by chain wrote: on interleaved stations (marks anywhere, long
// chains, mostly chainless patients, records stored with other numeric
// letters), every file of the station after the purge has the checksum it
// had when the chains were copied one after another.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "runtime/channels.hpp"
#include "runtime/checksum.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// Every seventh TRANSREC record is stored with Decimals where the copy reads
// integers: the copy converts it through its values.
void store_some_records_as_decimals(const Station& station) {
  Channels channels;
  channels.open(make_temp((station.trans_dir() / "TRANSREC").string()), 65, 10);
  StringVar a, b, link;
  Decimal n1, n2, n3, n4;
  for (std::int32_t record = 1; record <= channels.record_count(10); record += 7) {
    channels.read_record(10, record, "sbsbbsb", {a, n1, b, n2, n3, link, n4});
    channels.write_record(10, record, "sbsbbsb", {a, n1, b, n2, n3, link, n4});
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
  const char* checksums;  // as the chain-by-chain copy left the station
};

TEST(FileOrderCopy, WritesWhatTheChainByChainCopyWrote) {
  const DifferentialCase cases[] = {
#include "file_order_copy_expected.inc"
  };
  for (const DifferentialCase& c : cases) {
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

}  // namespace
}  // namespace krz::testing
