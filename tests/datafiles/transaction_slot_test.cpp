// The unrolled exact-layout check of a transaction record against the
// general one, on the records of both files and every single-byte change
// to them: the scan and the copy must take a record as exact exactly when
// the general check does, with its values in the same places.
#include "datafiles/transaction_slot.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/datafiles/encoded_transaction.hpp"

namespace krz {
namespace {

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
    const std::vector<std::uint8_t> slot =
        encoded_transaction(file, "0102921", file == 0 ? "0000042" : "END");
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
