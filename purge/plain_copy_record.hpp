// A transaction record as the copy's tight loop takes it: a slot of its
// file's record length holding exactly the values of the file's copy
// layout, looked at once for that and for where its link lies.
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

#include "datafiles/catalogue.hpp"
#include "runtime/exact_slot.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

// The records of one transaction file as the program is built to know them.
template <int File>
struct CopyShape {
  static constexpr const catalogue::TransactionFile& kFile = catalogue::transaction_file(File);
  static constexpr std::size_t kLength = static_cast<std::size_t>(kFile.old_file.record_length);
  static constexpr std::string_view kLetters = kFile.copy_layout;
  static constexpr std::size_t kLinkIndex = static_cast<std::size_t>(kFile.link_value - 1);
};

namespace plain_copy {

// The fewest bytes the values of the layout from value `from` on take: a
// tag and its payload for a fixed one, a tag and its length for a string.
template <int File>
consteval std::size_t least_bytes_from(std::size_t from) {
  namespace layout = slot_layout;
  std::size_t bytes = 0;
  for (std::size_t i = from; i < CopyShape<File>::kLetters.size(); ++i) {
    const char letter = CopyShape<File>::kLetters[i];
    bytes += layout::kTagSize + (letter == 's'   ? layout::kStringLengthSize
                                 : letter == 'i' ? layout::kIntegerSize
                                                 : layout::kDecimalSize);
  }
  return bytes;
}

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

// Value I at `at`, where the values from I on can still fit (at +
// least_bytes_from(I) is within the slot, so its tag and its fixed part
// lie in it): its tag, and for a string whether the values after it can
// still fit behind its text. Moves `at` past the value. A value that runs
// past the slot, or leaves too little for those after it, makes the
// general check fail at it or at a later one: the answer is the same.
template <int File, std::size_t I>
inline bool value_fits(const std::uint8_t* slot, std::size_t& at, ValuePlace& link) {
  namespace layout = slot_layout;
  using Shape = CopyShape<File>;
  constexpr char kLetter = Shape::kLetters[I];
  if constexpr (kLetter == 's') {
    constexpr std::size_t kLeastAfter = least_bytes_from<File>(I + 1);
    if (slot[at] != layout::kStringTag) return false;
    const std::size_t size = string_length_at(slot + at + layout::kTagSize);
    at += layout::kTagSize + layout::kStringLengthSize + size;
    if (at + kLeastAfter > Shape::kLength) return false;
    if constexpr (I == Shape::kLinkIndex) link = {at - size, size};
  } else {
    constexpr std::uint8_t kTag = kLetter == 'i' ? layout::kIntegerTag : layout::kDecimalTag;
    if (slot[at] != kTag) return false;
    at += layout::kTagSize + (kLetter == 'i' ? layout::kIntegerSize : layout::kDecimalSize);
  }
  return true;
}

// Whether the bytes of a slot of Length bytes from `at` to its end are all
// zero: the zero fill after the values, sixteen bytes at a time where the
// processor compares them so (the last sixteen taken whole, the fill being
// at least as long), else as the general check looks at it.
template <std::size_t Length>
inline bool zero_fill_from(const std::uint8_t* slot, std::size_t at) {
#if defined(__SSE2__)
  if constexpr (Length >= 16) {
    if (Length - at >= 16) {
      __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + Length - 16));
      for (; at + 16 < Length; at += 16) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + at)));
      }
      return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
    }
  }
#endif
  return exact_slot::all_zero_from({slot, Length}, at);
}

}  // namespace plain_copy

// slot_holds_layout's answer for the file's copy layout, asked of the
// kLength bytes at `bytes`, with the place of the link alone: the copy needs
// no other value's. The slot's end is compared once a string, against what
// the values after it need at least, instead of once a value.
template <int File>
inline bool holds_layout_with_link(const std::uint8_t* bytes, ValuePlace& link) {
  using Shape = CopyShape<File>;
  static_assert(plain_copy::least_bytes_from<File>(0) <= Shape::kLength);
  std::size_t at = 0;
  const bool values_fit = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (plain_copy::value_fits<File, I>(bytes, at, link) && ...);
  }
  (std::make_index_sequence<Shape::kLetters.size()>());
  return values_fit && plain_copy::zero_fill_from<Shape::kLength>(bytes, at);
}

}  // namespace krz
