// The runs of slots a record file's channel hands out (ChannelRecords'
// slots_from, read a run at a time by SlotRuns) against the channel's slot
// of each record on its own: the same bytes for every record, in file order
// and in jumps, across the blocks, the cache's wrap and the file's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "datafiles/record_source.hpp"
#include "purge/channel_records.hpp"
#include "runtime/channels.hpp"
#include "tests/runtime/station_dir.hpp"

namespace krz {
namespace {

using testing::StationDir;

constexpr int kChannel = 5;

std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

class ChannelRecordsTest : public ::testing::Test {
 protected:
  // A file of random bytes, records records of length bytes each.
  void open(int length, std::int64_t records) {
    std::mt19937 random(static_cast<std::uint32_t>(length * 7919 + records));
    std::string bytes(static_cast<std::size_t>(length * records), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    dir.write("FILE", bytes);
    channels.open(ConstString(dir.path("FILE")), length, kChannel);
  }
  std::vector<std::uint8_t> single_slot(std::int64_t record) {
    return copy_of(channels.peek_record(kChannel, static_cast<std::int32_t>(record)));
  }
  StationDir dir;
  Channels channels;
};

struct Shape {
  int length;
  std::int64_t records;
};

// One record a block (PMAS's way), several a block with room left over, a
// record longer than the cache's block; files within the cache and past
// its wrap of 1 024 blocks.
const Shape kShapes[] = {{128, 1}, {128, 1500}, {10, 7}, {10, 20000}, {45, 3001}, {300, 1100}};

TEST_F(ChannelRecordsTest, EachSlotOfARunIsTheRecordsOwnSlot) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE("length " + std::to_string(shape.length) + ", " + std::to_string(shape.records) +
                 " records");
    open(shape.length, shape.records);
    ChannelRecords records(channels, kChannel);
    ASSERT_EQ(records.record_count(), shape.records);
    for (std::int64_t record = 1; record <= shape.records;) {
      std::span<const std::uint8_t> run;
      const std::int64_t count = records.slots_from(record, run);
      ASSERT_GE(count, 1);
      ASSERT_LE(record + count - 1, shape.records);
      ASSERT_EQ(run.size(), static_cast<std::size_t>(count * shape.length));
      const std::vector<std::uint8_t> held = copy_of(run);
      for (std::int64_t k = 0; k < count; ++k) {
        const auto at = static_cast<std::size_t>(k * shape.length);
        const std::vector<std::uint8_t> own(
            held.begin() + static_cast<std::ptrdiff_t>(at),
            held.begin() + static_cast<std::ptrdiff_t>(at + shape.length));
        ASSERT_EQ(own, single_slot(record + k)) << "record " << record + k;
      }
      record += count;
    }
    std::span<const std::uint8_t> past;
    EXPECT_EQ(records.slots_from(shape.records + 1, past), 0);
    EXPECT_TRUE(past.empty());
    channels.close(kChannel);
  }
}

// A reader in file order with skips and jumps back, as the verification and
// the warming ask: every slot the runs give is the record's own.
TEST_F(ChannelRecordsTest, RunsReadInOrderAndInJumpsGiveEachRecordsSlot) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE("length " + std::to_string(shape.length) + ", " + std::to_string(shape.records) +
                 " records");
    open(shape.length, shape.records);
    const std::string bytes = dir.read("FILE");
    ChannelRecords records(channels, kChannel);
    SlotRuns runs(records);
    std::mt19937 random(static_cast<std::uint32_t>(shape.records));
    std::int64_t record = 1;
    for (int ask = 0; ask < 5000; ++ask) {
      const auto slot = runs.slot(record);
      const auto at = static_cast<std::size_t>((record - 1) * shape.length);
      ASSERT_EQ(std::string(slot.begin(), slot.end()),
                bytes.substr(at, static_cast<std::size_t>(shape.length)))
          << "record " << record;
      const auto step = random() % 100;
      record = step < 80   ? record + 1
               : step < 95 ? record + 1 + static_cast<std::int64_t>(random() % 40)
                           : 1 + static_cast<std::int64_t>(random() % shape.records);
      if (record > shape.records) record = 1;
    }
    EXPECT_TRUE(runs.slot(shape.records + 1).empty());
    channels.close(kChannel);
  }
}

}  // namespace
}  // namespace krz
