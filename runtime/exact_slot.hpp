// The exact-layout check of a slot for a layout fixed when the program is
// built: the same answer as slot_holds_exactly, with the layout's letters
// unrolled into the code. The scan and the copy ask it of every transaction
// record they read.
#pragma once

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
// (zero_bytes.hpp) as the unrolled check asks it. The bytes after the last
// whole word are read as the word that ends the slot when that word lies
// wholly after `from`: a few zero bytes are read twice instead of each of
// the last ones alone.
inline bool all_zero_from(std::span<const std::uint8_t> slot, std::size_t from) {
  const std::size_t end = slot.size();
  std::uint64_t any = 0, word;
  std::size_t at = from;
  for (; end - at >= sizeof word; at += sizeof word) {
    std::memcpy(&word, slot.data() + at, sizeof word);
    any |= word;
  }
  if (at == end) return any == 0;
  if (end - from >= sizeof word) {
    std::memcpy(&word, slot.data() + end - sizeof word, sizeof word);
    return (any | word) == 0;
  }
  for (; at < end; ++at) any |= slot[at];
  return any == 0;
}

// One value of letter `Letter` at `at` (at most the slot's size): its tag,
// and a payload that ends inside the slot. Moves `at` past the value. One
// comparison tells whether the tag and a fixed payload (or a string's
// length) fit.
template <char Letter>
inline bool holds_value(std::span<const std::uint8_t> slot, std::size_t& at, ValuePlace& place) {
  namespace layout = slot_layout;
  static_assert(Letter == 's' || Letter == 'i' || Letter == 'b');
  const std::size_t end = slot.size();
  if constexpr (Letter == 's') {
    constexpr std::size_t kHead = layout::kTagSize + layout::kStringLengthSize;
    if (end - at < kHead || slot[at] != layout::kStringTag) return false;
    const auto size = static_cast<std::size_t>(slot[at + 1] | (slot[at + 2] << 8));
    at += kHead;
    if (end - at < size) return false;
    place = {at, size};
    at += size;
  } else {
    constexpr std::size_t kSize = Letter == 'i' ? layout::kIntegerSize : layout::kDecimalSize;
    constexpr std::uint8_t kTag = Letter == 'i' ? layout::kIntegerTag : layout::kDecimalTag;
    if (end - at < layout::kTagSize + kSize || slot[at] != kTag) return false;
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
  std::size_t at = 0;
  const bool values_fit = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (exact_slot::holds_value<kLetters[I]>(slot, at, places[I]) && ...);
  }
  (std::make_index_sequence<kLetters.size()>());
  return values_fit && exact_slot::all_zero_from(slot, at);
}

}  // namespace krz
