// Decoding the slot table's type words, and the variables it gives a common
// area.
#include <gtest/gtest.h>

#include "linkage/common_area.hpp"

namespace krz {
namespace {

TEST(SlotTable, DecodesFiveSlotsToAWordFirstSlotHighest) {
  // 011 100 000 101 010 0: 32-bit integer, array of Decimals, Decimal, array
  // of integers, string; then the first slot of the next word.
  static constexpr std::array<std::uint16_t, 2> words = {0b011'100'000'101'010'0,
                                                         0b110'000'000'000'000'0};
  static constexpr SlotTable table{6, words};
  static_assert(slot_types_are(table,
                               "LARAS"
                               "A"));
  EXPECT_EQ(table.code(2).type(), SlotType::kDecimal);
  EXPECT_EQ(table.code(6).type(), SlotType::kString);
}

TEST(CommonArea, EverySlotStartsEmptyOrZero) {
  CommonArea area;
  EXPECT_EQ(area.slot_count(), 50u);
  EXPECT_TRUE(area.today_date().empty());
  EXPECT_TRUE(area.terminal_type().empty());
  EXPECT_EQ(area.error_line(), 0);
  EXPECT_EQ(area.cursor_swap(), 0);
  EXPECT_TRUE(area.decimal(50).is_zero());
  // Named slots are the numbered ones.
  area.trans_dir() = StringVar("D:\\TRANS\\");
  EXPECT_EQ(area.string(19).view(), "D:\\TRANS\\");
  area.cursor_row_offset() = 31;
  EXPECT_EQ(area.integer(33), 31);
}

}  // namespace
}  // namespace krz
