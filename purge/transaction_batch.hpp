// The transaction batch of the chain copy: its size and the bound its
// working arrays are set up with (the copy in file order uses entry 1).
#pragma once

#include <cstdint>

namespace krz {

// Entries 1 to kBatchSize wait in the batch; it is written out when full and
// at the end of every chain.
inline constexpr std::int16_t kBatchSize = 10;
// The upper bound of the batch's working arrays: elements 0 to 11, of which
// the batch uses 1 to 10.
inline constexpr std::uint16_t kBatchUpperBound = kBatchSize + 1;

}  // namespace krz
