// Decoding the slot table's type words.
#include <gtest/gtest.h>

#include "linkage/slot_table.hpp"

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

}  // namespace
}  // namespace krz
