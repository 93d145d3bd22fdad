// The record's text of a POINTER line put from the loop's packed digits,
// against the integer's own text form.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "purge/pointer_line.hpp"
#include "values/decimal_whole.hpp"

namespace krz {
namespace {

std::uint64_t packed_of(std::uint32_t value) {
  std::uint64_t packed = 0;
  for (int shift = 0; value != 0; value /= 10, shift += 4) {
    packed |= std::uint64_t{value % 10} << shift;
  }
  return packed;
}

std::string text_of(std::uint32_t value) {
  char text[16];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The text, and nothing touched past the eight bytes it may write.
std::string packed_text(std::uint64_t packed) {
  char line[16];
  std::fill(std::begin(line), std::end(line), '#');
  const char* const end = put_packed_record(line, packed);
  EXPECT_EQ(std::string_view(line + 8, 8), "########");
  return std::string(static_cast<const char*>(line), end);
}

TEST(PointerLine, PackedRecordAsTheLoopCountsIt) {
  std::uint64_t packed = 1;
  for (std::uint32_t value = 1; value <= 120000; ++value) {
    ASSERT_EQ(packed_text(packed), text_of(value)) << value;
    packed = whole::packed_sum(packed, 1);
  }
}

TEST(PointerLine, PackedRecordOfEveryLength) {
  for (const std::uint32_t value :
       {1u, 9u, 10u, 99u, 100u, 909u, 1000u, 99999u, 100000u, 999999u, 1000000u, 1020304u, 9999999u,
        10000000u, 12345678u, 90807060u, 99999999u}) {
    EXPECT_EQ(packed_text(packed_of(value)), text_of(value)) << value;
  }
}

}  // namespace
}  // namespace krz
