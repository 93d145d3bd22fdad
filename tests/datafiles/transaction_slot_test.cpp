// The unrolled exact-layout check of a transaction record against the
// general one, on the records of both files and every single-byte change
// to them: the scan and the copy must take a record as exact exactly when
// the general check does, with its values in the same places.
#include "datafiles/transaction_slot.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace krz {
namespace {

std::vector<std::uint8_t> encoded(int file) {
  const auto length =
      static_cast<std::size_t>(catalogue::transaction_file(file).old_file.record_length);
  std::vector<std::uint8_t> slot(length, 0);
  const std::vector<SlotValue> first = {SlotValue::of_string("0102921"),
                                        SlotValue::of_integer(3),
                                        SlotValue::of_string("LAB"),
                                        SlotValue::of_decimal(decimal_from_integer(45)),
                                        SlotValue::of_decimal(decimal_from_integer(12)),
                                        SlotValue::of_string("0000042"),
                                        SlotValue::of_integer(9)};
  const std::vector<SlotValue> second = {SlotValue::of_string("0102921"),
                                         SlotValue::of_string("OFFICE VISIT"),
                                         SlotValue::of_string("99213"),
                                         SlotValue::of_decimal(decimal_from_integer(45)),
                                         SlotValue::of_string("DR"),
                                         SlotValue::of_decimal(decimal_from_integer(12)),
                                         SlotValue::of_decimal(decimal_from_integer(3)),
                                         SlotValue::of_string("END"),
                                         SlotValue::of_integer(-1)};
  encode_slot(file == 0 ? first : second, slot);
  return slot;
}

void expect_same_verdict(int file, std::span<const std::uint8_t> slot) {
  std::array<ValuePlace, catalogue::kMostTransactionValues> general{}, unrolled{};
  const char* layout = catalogue::transaction_file(file).copy_layout;
  const bool exact = slot_holds_exactly(slot, layout, general);
  ASSERT_EQ(holds_copy_layout(file, slot, unrolled), exact);
  if (!exact) return;
  for (std::size_t i = 0; i < std::string_view(layout).size(); ++i) {
    EXPECT_EQ(unrolled[i].offset, general[i].offset) << "value " << i + 1;
    EXPECT_EQ(unrolled[i].size, general[i].size) << "value " << i + 1;
  }
}

TEST(TransactionSlot, UnrolledCheckAgreesWithTheGeneralOneOnEveryChangedByte) {
  const std::uint8_t kBytes[] = {0, 1, 2, 'S', 'I', 'B', 0x7F, 0xFF};
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE(file);
    const std::vector<std::uint8_t> slot = encoded(file);
    std::array<ValuePlace, catalogue::kMostTransactionValues> places{};
    ASSERT_TRUE(holds_copy_layout(file, slot, places));
    for (std::size_t at = 0; at < slot.size(); ++at) {
      for (const std::uint8_t byte : kBytes) {
        std::vector<std::uint8_t> changed = slot;
        changed[at] = byte;
        SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{byte});
        expect_same_verdict(file, changed);
      }
      // The slot cut short at every length: a value must not be read past
      // its end.
      expect_same_verdict(file, std::span<const std::uint8_t>(slot).first(at));
    }
  }
}

}  // namespace
}  // namespace krz
