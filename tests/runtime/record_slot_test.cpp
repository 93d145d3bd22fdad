// Tests of the slot encoding: byte layout, round trips and damaged slots.
#include "runtime/record_slot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

namespace krz {
namespace {

// Checks the slot encoding directly on byte vectors, without a file or channel. Values go through
// encode_slot, and the bytes are compared with a layout written by hand or turned back by
// decode_slot, which returns nothing for an intact slot and the place and kind of damage
// otherwise. The last test covers slot_holds_exactly, which finds where the values lie without
// decoding them.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(RecordSlot, LaysOutTaggedValuesAndZeroFillsTheRest) {
  Decimal x = decimal_from_integer(12345);
  const std::vector<SlotValue> values = {SlotValue::of_string("AB"), SlotValue::of_integer(-2),
                                         SlotValue::of_decimal(x)};
  // The filler 0xEE shows that the encoder itself clears the rest: the values take 5 + 3 + 9 = 17
  // bytes, and the last 7 must come out as zero.
  std::vector<std::uint8_t> slot(24, 0xEE);
  ASSERT_EQ(encoded_size(values), 5u + 3u + 9u);
  encode_slot(values, slot);
  std::vector<std::uint8_t> expected(24, 0);
  // Lengths and integers are stored low byte first, so the length 2 is 2, 0 and the integer -2,
  // which is 0xFFFE, is 0xFE, 0xFF.
  const std::uint8_t tagged[] = {'S', 2, 0, 'A', 'B', 'I', 0xFE, 0xFF, 'B'};
  std::copy(std::begin(tagged), std::end(tagged), expected.begin());
  std::copy(x.bytes.begin(), x.bytes.end(), expected.begin() + sizeof tagged);
  EXPECT_EQ(slot, expected);
}

TEST(RecordSlot, RoundTripsStringsOfAnyBytes) {
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  // The string of 256 bytes needs the high byte of the length, and the empty one shows that a
  // string without characters still counts as a value.
  const std::vector<SlotValue> values = {SlotValue::of_string(all_bytes), SlotValue::of_string(""),
                                         SlotValue::of_integer(INT16_MIN)};
  std::vector<std::uint8_t> slot(encoded_size(values));
  encode_slot(values, slot);
  std::vector<SlotValue> decoded;
  ASSERT_FALSE(decode_slot(slot, decoded));
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].text, all_bytes);
  EXPECT_EQ(decoded[1].text, "");
  EXPECT_EQ(decoded[2].integer, INT16_MIN);
}

TEST(RecordSlot, NeverWrittenSlotHoldsNoValues) {
  std::vector<std::uint8_t> slot(65, 0);
  // The vector starts with a value in it to show that decoding clears what an earlier slot left.
  std::vector<SlotValue> decoded = {SlotValue::of_integer(1)};
  EXPECT_FALSE(decode_slot(slot, decoded));
  EXPECT_TRUE(decoded.empty());
}

TEST(RecordSlot, DamagedSlotsAreReportedWithoutReadingPastTheSlot) {
  struct Case {
    std::string bytes;
    std::size_t offset;
    std::string what;
  };
  // The offset is that of the tag of the value at fault, not of the byte where the data ran out:
  // after a whole 3-byte integer, the damaged string is reported at 3.
  const Case cases[] = {
      {std::string("Q\0\0", 3), 0, "unknown tag 0x51"},
      {std::string("I\1\0S\7\0abc", 9), 3, "string runs past the slot"},
      {std::string("I\1\0S\7", 5), 3, "string length past the slot"},
      {std::string("I\1", 2), 0, "integer runs past the slot"},
      {std::string("B1234567", 8), 0, "number runs past the slot"},
  };
  for (const Case& c : cases) {
    // An exact-size vector lets AddressSanitizer catch any read past the slot.
    const std::vector<std::uint8_t> slot = bytes_of(c.bytes);
    std::vector<SlotValue> decoded;
    const auto damage = decode_slot(slot, decoded);
    ASSERT_TRUE(damage) << c.what;
    EXPECT_EQ(damage->offset, c.offset) << c.what;
    EXPECT_EQ(damage->what, c.what);
  }
}

// A slot holds exactly its values only when every byte after them is zero:
// a stray byte anywhere in the rest makes the copy take the slow way.
TEST(RecordSlot, HoldsExactlyOnlyWithNothingAfterTheValues) {
  const std::vector<SlotValue> values = {SlotValue::of_string("AB"), SlotValue::of_integer(7)};
  std::vector<std::uint8_t> slot(8 + 20, 0);
  encode_slot(values, slot);
  std::array<ValuePlace, 2> places;
  ASSERT_TRUE(slot_holds_exactly(slot, "si", places));
  // Places point at the data behind the tag and length: the text starts at 3, and the integer,
  // whose tag is at 5, at 6.
  EXPECT_EQ(places[0].offset, 3u);
  EXPECT_EQ(places[0].size, 2u);
  EXPECT_EQ(places[1].offset, 6u);
  EXPECT_FALSE(slot_holds_exactly(slot, "ss", places));
  for (std::size_t at = 8; at < slot.size(); ++at) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> stray = slot;
    stray[at] = 1;
    EXPECT_FALSE(slot_holds_exactly(stray, "si", places));
  }
}

}  // namespace
}  // namespace krz
