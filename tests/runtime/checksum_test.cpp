// Tests of CRC-32C: the published check values, and a checksum carried on
// across pieces of every length equals the checksum of the whole.
#include "runtime/checksum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace krz {
namespace {

std::uint32_t crc_of(const std::vector<std::uint8_t>& bytes) {
  return crc32c(0, bytes);
}

TEST(Checksum, PublishedCheckValues) {
  const std::vector<std::uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc_of(digits), 0xE3069283u);
  EXPECT_EQ(crc_of(std::vector<std::uint8_t>(32, 0x00)), 0x8A9136AAu);
  EXPECT_EQ(crc_of(std::vector<std::uint8_t>(32, 0xFF)), 0x62A8AB43u);
  EXPECT_EQ(crc_of({}), 0u);
}

TEST(Checksum, PiecesOfEveryLengthGiveTheChecksumOfTheWhole) {
  std::vector<std::uint8_t> bytes(301);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
  const std::uint32_t whole = crc_of(bytes);
  for (std::size_t piece = 1; piece <= 17; ++piece) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t length = std::min(piece, bytes.size() - at);
      crc = crc32c(crc, {bytes.data() + at, length});
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace krz
