// The unrolled check's question whether the bytes after the values are zero,
// against all_zero: for every slot length up to a long record's, every place
// the bytes asked about begin and every single byte that is not zero.
#include "runtime/exact_slot.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/zero_bytes.hpp"

namespace krz {
namespace {

TEST(ExactSlot, ZeroBytesFromAnyPlaceAsAllZeroTellsThem) {
  for (std::size_t length = 0; length <= 80; ++length) {
    for (std::size_t from = 0; from <= length; ++from) {
      for (std::size_t changed = 0; changed <= length; ++changed) {
        std::vector<std::uint8_t> slot(length, 0);
        if (changed < length) slot[changed] = 0x80;  // changed == length: all zero
        const std::span<const std::uint8_t> bytes(slot);
        ASSERT_EQ(exact_slot::all_zero_from(bytes, from), all_zero(bytes.subspan(from)))
            << "length " << length << " from " << from << " changed " << changed;
      }
    }
  }
}

// The same at the transaction files' record lengths, as the copy asks it
// of a slot whose length is fixed when the program is built.
template <std::size_t Length>
void expect_zero_bytes_as_all_zero_tells_them() {
  for (std::size_t from = 0; from <= Length; ++from) {
    for (std::size_t changed = 0; changed <= Length; ++changed) {
      std::vector<std::uint8_t> slot(Length, 0);
      if (changed < Length) slot[changed] = 0x01;
      const std::span<const std::uint8_t> bytes(slot);
      ASSERT_EQ(exact_slot::all_zero_from(slot.data(), exact_slot::FixedLength<Length>{}, from),
                all_zero(bytes.subspan(from)))
          << "length " << Length << " from " << from << " changed " << changed;
    }
  }
}

TEST(ExactSlot, ZeroBytesOfAFixedLengthAsAllZeroTellsThem) {
  expect_zero_bytes_as_all_zero_tells_them<65>();
  expect_zero_bytes_as_all_zero_tells_them<112>();
}

}  // namespace
}  // namespace krz
