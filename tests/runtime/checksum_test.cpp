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

// A run long enough to be taken several lanes at a time gives the checksum
// of its bytes taken a short piece at a time, whatever the length past the
// last whole group of lanes.
TEST(Checksum, LongRunsGiveTheChecksumOfTheirShortPieces) {
  std::vector<std::uint8_t> bytes(3 * 3 * 8192 + 37);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  for (const std::size_t length :
       {std::size_t{3 * 8192 - 1}, std::size_t{3 * 8192}, std::size_t{3 * 8192 + 1},
        std::size_t{2 * 3 * 8192 + 9}, bytes.size()}) {
    std::uint32_t in_pieces = 0;
    for (std::size_t at = 0; at < length; at += 1000) {
      in_pieces = crc32c(in_pieces, {bytes.data() + at, std::min<std::size_t>(1000, length - at)});
    }
    EXPECT_EQ(crc32c(0, {bytes.data(), length}), in_pieces) << length << " bytes";
    EXPECT_EQ(crc32c(0x1234u, {bytes.data(), length}),
              crc32c(crc32c(0x1234u, {bytes.data(), 5}), {bytes.data() + 5, length - 5}))
        << length << " bytes after a checksum begun";
  }
}

}  // namespace
}  // namespace krz
