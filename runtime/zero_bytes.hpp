// Whether a run of bytes is all zero, eight at a time: the end of every
// record slot after its values is, in the general check and the unrolled one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace krz {

inline bool all_zero(std::span<const std::uint8_t> bytes) {
  std::uint64_t any = 0;
  std::size_t at = 0;
  for (; bytes.size() - at >= sizeof any; at += sizeof any) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    any |= word;
  }
  for (; at < bytes.size(); ++at) any |= bytes[at];
  return any == 0;
}

}  // namespace krz
