// The hand-over parser on its own: records read across the blocks of its
// source, and nothing asked for after the trailer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "linkage/common_area.hpp"
#include "linkage/handover_parser.hpp"
#include "purge/program_slots.hpp"
#include "tests/linkage/handover_fixture.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

using testing::HandoverBytes;
using testing::purge_slot_records;

// The bytes in blocks of a fixed size; asking for a block past the end of
// the records (the bytes before stop) fails the test.
class BlockSource : public HandoverSource {
 public:
  BlockSource(const std::string& bytes, std::size_t block_size, std::size_t stop)
      : bytes_(bytes), block_size_(block_size), stop_(stop) {}
  std::span<const char> next_block() override {
    EXPECT_LT(offset_, stop_) << "a block asked for after the trailer";
    std::span<const char> block(bytes_.data() + offset_,
                                std::min(block_size_, bytes_.size() - offset_));
    offset_ += block.size();
    return block;
  }

 private:
  const std::string& bytes_;
  std::size_t block_size_;
  std::size_t stop_;
  std::size_t offset_ = 0;
};

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HandoverParser, RecordsAcrossBlocksParseAsInOneBlock) {
  const std::string records =
      HandoverBytes().go("/suite/ZAREPT").raw(purge_slot_records({{9, "error text"}}).str()).str() +
      "Z";
  const std::string file = records + "garbage after the trailer";
  PurgeCommonArea whole;
  EXPECT_EQ(parse_handover(as_bytes(file), whole, "whole").view(), "/suite/ZAREPT");
  for (std::size_t block_size : {1, 2, 3, 7, 4096}) {
    SCOPED_TRACE(block_size);
    BlockSource source(file, block_size, records.size());
    PurgeCommonArea area;
    EXPECT_EQ(parse_handover(source, area, "blocks").view(), "/suite/ZAREPT");
    for (std::size_t slot = 1; slot <= area.slot_count(); ++slot) {
      switch (kPurgeSlotTable.code(slot).type()) {
        case SlotType::kString:
          EXPECT_EQ(area.string(slot).view(), whole.string(slot).view()) << slot;
          break;
        case SlotType::kInteger:
          EXPECT_EQ(area.integer(slot), whole.integer(slot)) << slot;
          break;
        case SlotType::kDecimal:
          EXPECT_EQ(area.decimal(slot), whole.decimal(slot)) << slot;
          break;
        case SlotType::kLongInteger:
          break;
      }
    }
  }
}

TEST(HandoverParser, DamageReadInSmallBlocksIsReportedAsInOne) {
  // The string's characters end in the third block of two bytes.
  const std::string file = HandoverBytes().letter('S').u16(6).raw("1201").str();
  BlockSource source(file, 2, file.size() + 1);
  PurgeCommonArea area;
  try {
    parse_handover(source, area, "/station/qzcommon.$$$");
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), codes::kCommonArea);
    EXPECT_EQ(error.text(),
              "damaged hand-over file: string cut short at slot 1 (/station/qzcommon.$$$)");
  }
}

}  // namespace
}  // namespace krz
