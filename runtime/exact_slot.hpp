// The exact-layout check of a slot for a layout fixed when the program is
// built: the same answer as slot_holds_exactly, with the layout's letters
// unrolled into the code, and the slot's end looked at once for the layout
// and once for each string. The scan and the copy ask it of every
// transaction record they read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "runtime/record_slot.hpp"
#include "runtime/zero_bytes.hpp"

namespace krz {
namespace exact_slot {

// Whether every byte of the slot from `from` on is zero: all_zero's question
// (zero_bytes.hpp) as the unrolled check asks it. Eight to thirty-two bytes
// are read as the words that begin them and the words that end them, which
// overlap where fewer are asked about: the bytes after a transaction
// record's values, without a loop. More are read two words a turn from
// `from` while more than sixteen are left, then the two words that end the
// slot. Fewer than eight are read in the word that ends the slot too.
inline bool all_zero_from(std::span<const std::uint8_t> slot, std::size_t from) {
  const std::size_t end = slot.size();
  std::size_t left = end - from;
  auto word_at = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, slot.data() + at, sizeof word);
    return word;
  };
  if (left < 8) {
    if (left == 0) return true;
    // Fewer than eight: the last ones of the word that ends the slot, where
    // the slot holds one and its last byte is its highest.
    if (std::endian::native == std::endian::little && end >= 8) {
      return word_at(end - 8) >> (8 * (8 - left)) == 0;
    }
    std::uint64_t any = 0;
    for (std::size_t at = from; at < end; ++at) any |= slot[at];
    return any == 0;
  }
  if (left <= 16) return (word_at(from) | word_at(end - 8)) == 0;
  std::uint64_t any = word_at(end - 16) | word_at(end - 8);
  if (left <= 32) return (any | word_at(from) | word_at(from + 8)) == 0;
  std::size_t at = from;
  for (; left > 16; left -= 16, at += 16) any |= word_at(at) | word_at(at + 8);
  return any == 0;
}

// The fewest bytes the letters from `from` on take in a slot: each a tag
// and its payload, a string's of no characters.
constexpr std::size_t least_bytes(std::string_view letters, std::size_t from) {
  namespace layout = slot_layout;
  std::size_t bytes = 0;
  for (std::size_t i = from; i < letters.size(); ++i) {
    bytes += layout::kTagSize + (letters[i] == 's'   ? layout::kStringLengthSize
                                 : letters[i] == 'i' ? layout::kIntegerSize
                                                     : layout::kDecimalSize);
  }
  return bytes;
}

// Value I of the letters at `at`, where the slot's bytes from `at` on are
// known to hold the fewest the letters from I on take: its tag and payload
// are then there without a look at the slot's end, and only a string's
// characters are measured against it, with the fewest the values after it
// take. Moves `at` past the value.
template <const char* const& Layout, std::size_t I>
inline bool holds_value(std::span<const std::uint8_t> slot, std::size_t& at, ValuePlace& place) {
  namespace layout = slot_layout;
  constexpr char kLetter = std::string_view(Layout)[I];
  static_assert(kLetter == 's' || kLetter == 'i' || kLetter == 'b');
  const std::uint8_t* const bytes = slot.data();
  if constexpr (kLetter == 's') {
    constexpr std::size_t kAfter = least_bytes(Layout, I + 1);
    if (bytes[at] != layout::kStringTag) return false;
    std::uint16_t length;  // low byte first, as the processor reads it where it can
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&length, bytes + at + 1, sizeof length);
    } else {
      length = static_cast<std::uint16_t>(bytes[at + 1] | (bytes[at + 2] << 8));
    }
    const std::size_t size = length;
    at += layout::kTagSize + layout::kStringLengthSize;
    if (slot.size() - at - kAfter < size) return false;
    place = {at, size};
    at += size;
  } else {
    constexpr std::size_t kSize = kLetter == 'i' ? layout::kIntegerSize : layout::kDecimalSize;
    constexpr std::uint8_t kTag = kLetter == 'i' ? layout::kIntegerTag : layout::kDecimalTag;
    if (bytes[at] != kTag) return false;
    place = {at + layout::kTagSize, kSize};
    at += layout::kTagSize + kSize;
  }
  return true;
}

}  // namespace exact_slot

// slot_holds_exactly(slot, Layout, places) for a layout the program names
// at build time (a constant such as catalogue::kTransactionLayout).
template <const char* const& Layout>
bool slot_holds_layout(std::span<const std::uint8_t> slot, std::span<ValuePlace> places) {
  constexpr std::string_view kLetters(Layout);
  if (places.size() < kLetters.size()) return false;
  constexpr std::size_t kLeast = exact_slot::least_bytes(kLetters, 0);
  if (slot.size() < kLeast) return false;
  std::size_t at = 0;
  const bool values_fit = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (exact_slot::holds_value<Layout, I>(slot, at, places[I]) && ...);
  }
  (std::make_index_sequence<kLetters.size()>());
  return values_fit && exact_slot::all_zero_from(slot, at);
}

}  // namespace krz
