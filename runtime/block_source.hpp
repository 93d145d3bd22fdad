// Blocks of a file that were read elsewhere beforehand: a cache miss asks for
// the block here before it reads the file.
#pragma once

#include <cstdint>
#include <span>

namespace krz {

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Fills into with the bytes the file holds at [offset, offset + into.size())
  // and returns true, or returns false (into unchanged) when they are not at
  // hand. Only files that do not change while they are open may have one.
  virtual bool fill(std::int64_t offset, std::span<std::uint8_t> into) = 0;
};

}  // namespace krz
