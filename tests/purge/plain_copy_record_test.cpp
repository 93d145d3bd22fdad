// The copy's one look at a record against the general exact-layout check,
// and its six digits against the link's own writer: on the records of both
// files, every single-byte change to them and every length of each of their
// strings, the copy must take a record as exact exactly when the general
// check does, with its link in the same place.
#include "purge/plain_copy_record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "datafiles/transaction_slot.hpp"

namespace krz {
namespace {

std::vector<std::uint8_t> encoded(int file) {
  const auto length =
      static_cast<std::size_t>(catalogue::transaction_file(file).old_file.record_length);
  std::vector<std::uint8_t> slot(length, 0);
  const std::vector<SlotValue> first = {SlotValue::of_string("010292"),
                                        SlotValue::of_integer(3),
                                        SlotValue::of_string("LAB"),
                                        SlotValue::of_decimal(decimal_from_integer(45)),
                                        SlotValue::of_decimal(decimal_from_integer(12)),
                                        SlotValue::of_string("0000042"),
                                        SlotValue::of_integer(9)};
  const std::vector<SlotValue> second = {SlotValue::of_string("010292"),
                                         SlotValue::of_string("OFFICE VISIT"),
                                         SlotValue::of_string("99213"),
                                         SlotValue::of_decimal(decimal_from_integer(45)),
                                         SlotValue::of_string("DR"),
                                         SlotValue::of_decimal(decimal_from_integer(12)),
                                         SlotValue::of_decimal(decimal_from_integer(3)),
                                         SlotValue::of_string("1000007"),
                                         SlotValue::of_integer(-1)};
  encode_slot(file == 0 ? first : second, slot);
  return slot;
}

template <int File>
void expect_same_verdict(const std::vector<std::uint8_t>& slot) {
  std::array<ValuePlace, catalogue::kMostTransactionValues> general{};
  const bool exact = holds_copy_layout(File, slot, general);
  ValuePlace link{};
  ASSERT_EQ(holds_layout_with_link<File>(slot.data(), link), exact);
  if (!exact) return;
  const ValuePlace expected = general[CopyShape<File>::kLinkIndex];
  EXPECT_EQ(link.offset, expected.offset);
  EXPECT_EQ(link.size, expected.size);
}

template <int File>
void expect_same_verdicts_on_changes() {
  const std::vector<std::uint8_t> slot = encoded(File);
  ValuePlace link{};
  ASSERT_TRUE(holds_layout_with_link<File>(slot.data(), link));
  const std::uint8_t kBytes[] = {0, 1, 2, 3, 'S', 'I', 'B', 0x40, 0x7F, 0xFF};
  for (std::size_t at = 0; at < slot.size(); ++at) {
    for (const std::uint8_t byte : kBytes) {
      std::vector<std::uint8_t> changed = slot;
      changed[at] = byte;
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{byte});
      expect_same_verdict<File>(changed);
    }
  }
  // Every length a string's two bytes could say up to past the slot, low
  // byte and high byte: values moved along, running past the end, or
  // leaving a tail of zeros.
  for (std::size_t at = 0; at + 2 < slot.size(); ++at) {
    if (slot[at] != slot_layout::kStringTag) continue;
    for (std::size_t length = 0; length <= slot.size() + 2; ++length) {
      std::vector<std::uint8_t> changed = slot;
      changed[at + 1] = static_cast<std::uint8_t>(length);
      SCOPED_TRACE(testing::Message() << "string at " << at << " of length " << length);
      expect_same_verdict<File>(changed);
      changed[at + 1] = 0;
      changed[at + 2] = static_cast<std::uint8_t>(length);
      expect_same_verdict<File>(changed);
    }
  }
}

TEST(PlainCopyRecord, FindsTheLinkOfExactlyTheRecordsTheGeneralCheckTakes) {
  expect_same_verdicts_on_changes<0>();
  expect_same_verdicts_on_changes<1>();
}

TEST(PlainCopyRecord, SixDigitsAreTheLinksOwn) {
  // Every number a link's six digits hold, each into its six bytes alone.
  for (std::int32_t number = 0; number <= catalogue::kHighestLinkNumber; ++number) {
    std::array<std::uint8_t, 8> bytes;
    bytes.fill('#');
    write_six_digits(number, bytes.data() + 1);
    std::string expected(1, '#');
    expected.append(Link('0', number).text().view().substr(1)).append(1, '#');
    ASSERT_EQ(std::string(bytes.begin(), bytes.end()), expected) << number;
  }
}

}  // namespace
}  // namespace krz
