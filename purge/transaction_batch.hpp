// The transaction batch of the chain copy: its size, the bound its working
// arrays are set up with, and the entries kept as their records' slots.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "datafiles/catalogue.hpp"

namespace krz {

// Entries 1 to kBatchSize wait in the batch; it is written out when full and
// at the end of every chain.
inline constexpr std::int16_t kBatchSize = 10;
// The upper bound of the batch's working arrays: elements 0 to 11, of which
// the batch uses 1 to 10.
inline constexpr std::uint16_t kBatchUpperBound = kBatchSize + 1;

// Speed: a batch entry whose record holds exactly the values of its layout
// is kept as the record's slot, and written as that slot with the
// renumbered link in place of the old one: the bytes writing its values
// would give, without taking them apart. Its values stay unread.
struct HeldSlot {
  bool held = false;
  int channel = 0;          // the old transaction file it was read from
  std::int32_t record = 0;  // ... and its record there
  std::size_t link_offset = 0;
  std::size_t link_length = 0;
  std::size_t size = 0;
  std::array<std::uint8_t, catalogue::kLongestTransactionRecord> bytes{};
};

// The held slots of the batch, numbered by entry as the working arrays are.
class BatchSlots {
 public:
  HeldSlot& operator[](std::int16_t entry) {
    assert(entry >= 1 && entry <= kBatchSize);
    return slots_[static_cast<std::size_t>(entry - 1)];
  }

 private:
  std::array<HeldSlot, kBatchSize> slots_;
};

}  // namespace krz
