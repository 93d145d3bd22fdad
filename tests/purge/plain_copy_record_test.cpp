// The copy's one look at a record against the general exact-layout check:
// on the records of both files, every single-byte change to them and every length of each of their
// strings, the copy must take a record as exact exactly when the general
// check does, with its link in the same place.
#include "purge/plain_copy_record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "datafiles/transaction_slot.hpp"
#include "tests/datafiles/encoded_transaction.hpp"

namespace krz {
namespace {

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
  const std::vector<std::uint8_t> slot =
      encoded_transaction(File, "010292", File == 0 ? "0000042" : "1000007");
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

}  // namespace
}  // namespace krz
