// The working arrays of the transaction rewrite: the bound they are set up
// with at the start of a run. The copy in file order uses entry 1 for a
// record it copies as its values.
#pragma once

#include <cstdint>

namespace krz {

// Elements 0 to 11, as the run has always set them up.
inline constexpr std::uint16_t kBatchUpperBound = 11;
// The entry a record copied as its values is read into.
inline constexpr std::int16_t kValuesEntry = 1;

}  // namespace krz
