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

// One value of letter `Letter` at `at`: its tag, and a payload that ends
// inside the slot. Moves `at` past the value.
template <char Letter>
inline bool holds_value(std::span<const std::uint8_t> slot, std::size_t& at, ValuePlace& place) {
  namespace layout = slot_layout;
  static_assert(Letter == 's' || Letter == 'i' || Letter == 'b');
  const std::size_t end = slot.size();
  if (at >= end) return false;
  std::size_t size = 0;
  if constexpr (Letter == 's') {
    if (slot[at] != layout::kStringTag || end - at - 1 < layout::kStringLengthSize) return false;
    size = static_cast<std::size_t>(slot[at + 1] | (slot[at + 2] << 8));
    at += 1 + layout::kStringLengthSize;
  } else if constexpr (Letter == 'i') {
    if (slot[at] != layout::kIntegerTag) return false;
    size = layout::kIntegerSize;
    at += 1;
  } else {
    if (slot[at] != layout::kDecimalTag) return false;
    size = layout::kDecimalSize;
    at += 1;
  }
  if (end - at < size) return false;
  place = {at, size};
  at += size;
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
  return values_fit && all_zero(slot.subspan(at));
}

}  // namespace krz
