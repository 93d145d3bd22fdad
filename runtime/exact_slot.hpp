// The one exact-layout check of a slot for a layout fixed when the program
// is built: the same answer as slot_holds_exactly, with the layout's
// letters unrolled into the code, and the slot's end looked at once for the
// layout and once for each string. The scan and the copy ask it of every
// transaction record they read, the visits on the patients' slots of every
// patient's; the copy for a slot of its file's record length, with the
// link's place alone, through the same code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/record_slot.hpp"
#include "runtime/zero_bytes.hpp"

namespace krz {
namespace exact_slot {

// Whether every byte of a slot of `length` bytes from `from` on is zero:
// all_zero's question (zero_bytes.hpp) as the unrolled check asks it of the
// bytes after a record's values. Sixteen or more are read sixteen at a time
// where the processor compares them so, the last sixteen taken whole (they
// overlap the others where fewer are left). Eight to fifteen are read as
// the word that begins them and the word that ends them, fewer than eight
// in the word that ends the slot, without a loop.
template <typename Length>
inline bool all_zero_from(const std::uint8_t* slot, Length length, std::size_t from) {
  const std::size_t end = length;
  std::size_t left = end - from;
  auto word_at = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, slot + at, sizeof word);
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
  if (left < 16) return (word_at(from) | word_at(end - 8)) == 0;
#if defined(__SSE2__)
  auto sixteen_at = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + at));
  };
  __m128i any = sixteen_at(end - 16);
  for (; from + 16 < end; from += 16) any = _mm_or_si128(any, sixteen_at(from));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
  std::uint64_t any = word_at(end - 16) | word_at(end - 8);
  for (; left > 16; left -= 16, from += 16) any |= word_at(from) | word_at(from + 8);
  return any == 0;
#endif
}
inline bool all_zero_from(std::span<const std::uint8_t> slot, std::size_t from) {
  return all_zero_from(slot.data(), slot.size(), from);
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

// A slot's length as the check is given it: a number known only when it
// runs, or one fixed when the program is built (a transaction file's record
// length for the copy), which folds the comparisons with the end into
// constants.
template <std::size_t N>
struct FixedLength {
  constexpr operator std::size_t() const { return N; }
};

// Where the check leaves the places of the values it finds: every one, or
// only the one its caller reads (the copy wants the link alone, and stores
// nothing else).
struct EveryPlace {
  ValuePlace* places;
  template <std::size_t I>
  void take(ValuePlace place) const {
    places[I] = place;
  }
};
template <std::size_t Index>
struct OnePlace {
  ValuePlace* place;
  template <std::size_t I>
  void take(ValuePlace found) const {
    if constexpr (I == Index) *place = found;
  }
};

// A string's length, two bytes low first, as one load where the processor
// keeps its numbers so.
inline std::size_t string_length_at(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t length;
    std::memcpy(&length, bytes, sizeof length);
    return length;
  }
  return static_cast<std::size_t>(bytes[0] | (bytes[1] << 8));
}

// Value I of the letters at `at`, where the slot's bytes from `at` on are
// known to hold the fewest the letters from I on take: its tag and payload
// are then there without a look at the slot's end, and only a string's
// end is measured against it, with the fewest the values after it take.
// Moves `at` past the value.
template <const char* const& Layout, std::size_t I, typename Length, typename Places>
inline bool holds_value(const std::uint8_t* bytes, Length length, std::size_t& at, Places places) {
  namespace layout = slot_layout;
  constexpr char kLetter = std::string_view(Layout)[I];
  static_assert(kLetter == 's' || kLetter == 'i' || kLetter == 'b');
  if constexpr (kLetter == 's') {
    constexpr std::size_t kAfter = least_bytes(Layout, I + 1);
    if (bytes[at] != layout::kStringTag) return false;
    const std::size_t size = string_length_at(bytes + at + layout::kTagSize);
    at += layout::kTagSize + layout::kStringLengthSize + size;
    if (at + kAfter > std::size_t{length}) return false;
    places.template take<I>({at - size, size});
  } else {
    constexpr std::size_t kSize = kLetter == 'i' ? layout::kIntegerSize : layout::kDecimalSize;
    constexpr std::uint8_t kTag = kLetter == 'i' ? layout::kIntegerTag : layout::kDecimalTag;
    if (bytes[at] != kTag) return false;
    places.template take<I>({at + layout::kTagSize, kSize});
    at += layout::kTagSize + kSize;
  }
  return true;
}

// The one check of every slot against a layout the program names at build
// time, for a length known at run time or when the program is built, and
// for every place or one: each value's tag, each string's end against what
// the values after it need at least, then the zero fill.
template <const char* const& Layout, typename Length, typename Places>
inline bool holds_layout(const std::uint8_t* bytes, Length length, Places places) {
  constexpr std::string_view kLetters(Layout);
  constexpr std::size_t kLeast = least_bytes(kLetters, 0);
  if (std::size_t{length} < kLeast) return false;
  std::size_t at = 0;
  const bool values_fit = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (holds_value<Layout, I>(bytes, length, at, places) && ...);
  }
  (std::make_index_sequence<kLetters.size()>());
  return values_fit && all_zero_from(bytes, length, at);
}

}  // namespace exact_slot

// slot_holds_exactly(slot, Layout, places) for a layout the program names
// at build time (a constant such as catalogue::kTransactionLayout).
template <const char* const& Layout>
bool slot_holds_layout(std::span<const std::uint8_t> slot, std::span<ValuePlace> places) {
  if (places.size() < std::string_view(Layout).size()) return false;
  return exact_slot::holds_layout<Layout>(slot.data(), slot.size(),
                                          exact_slot::EveryPlace{places.data()});
}

// The same answer for a slot of Length bytes, a length fixed when the
// program is built, with the place of value Index alone: the copy's tight
// loop asks it of every transaction record, for its link.
template <const char* const& Layout, std::size_t Length, std::size_t Index>
inline bool fixed_slot_holds_layout(const std::uint8_t* bytes, ValuePlace& place) {
  static_assert(exact_slot::least_bytes(Layout, 0) <= Length);
  return exact_slot::holds_layout<Layout>(bytes, exact_slot::FixedLength<Length>{},
                                          exact_slot::OnePlace<Index>{&place});
}

}  // namespace krz
