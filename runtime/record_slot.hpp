// Record slots: the byte encoding of the values of one record of a record
// file, shared by the channels and the station's data tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "values/decimal.hpp"

namespace krz {

// ---------------------------------------------------------------------------
// Slot layout
// ---------------------------------------------------------------------------
// A file of records with record length L is a row of L-byte slots; record n
// starts at byte (n - 1) * L. A slot holds its values one after another, each
// a tag byte followed by its payload:
//
//   tag "S"  2-byte little-endian length n, then the n characters (any bytes)
//   tag "I"  2-byte little-endian 16-bit signed integer
//   tag "B"  the 8 bytes of the Decimal, byte 0 first
//
// A zero tag ends the values; the rest of the slot is zero bytes. A slot that
// was never written is all zero and so holds no values.
namespace slot_layout {
inline constexpr std::uint8_t kEndTag = 0x00;
inline constexpr std::uint8_t kStringTag = 'S';
inline constexpr std::uint8_t kIntegerTag = 'I';
inline constexpr std::uint8_t kDecimalTag = 'B';
inline constexpr std::size_t kTagSize = 1;
inline constexpr std::size_t kStringLengthSize = 2;
inline constexpr std::size_t kIntegerSize = 2;
inline constexpr std::size_t kDecimalSize = sizeof(Decimal);
static_assert(kDecimalSize == 8);
}  // namespace slot_layout

// One value of a slot. A string's text is a view: of the slot's bytes after a
// decode, of the writer's string before an encode.
struct SlotValue {
  enum class Kind : std::uint8_t {
    kString = slot_layout::kStringTag,
    kInteger = slot_layout::kIntegerTag,
    kDecimal = slot_layout::kDecimalTag,
  };
  Kind kind = Kind::kInteger;
  std::string_view text;
  std::int16_t integer = 0;
  Decimal decimal{};

  static SlotValue of_string(std::string_view text) { return {Kind::kString, text, 0, {}}; }
  static SlotValue of_integer(std::int16_t n) { return {Kind::kInteger, {}, n, {}}; }
  static SlotValue of_decimal(Decimal x) { return {Kind::kDecimal, {}, 0, x}; }
};

// What is wrong with a damaged slot, and at which byte of it.
struct SlotDamage {
  std::size_t offset = 0;
  std::string what;
};

// Bytes the values take in a slot (without the closing zero tag).
std::size_t encoded_size(std::span<const SlotValue> values);

// Writes the values into the slot and zeroes the rest of it. The values must
// fit (encoded_size(values) <= slot.size()); a string longer than the 16-bit
// length field allows is refused by the caller before.
void encode_slot(std::span<const SlotValue> values, std::span<std::uint8_t> slot);

// Reads the values of a slot into values (cleared first). A damaged slot (an
// unknown tag, a value running past the end of the slot) gives its damage,
// with the values before it in values; the decode never reads past the slot.
std::optional<SlotDamage> decode_slot(std::span<const std::uint8_t> slot,
                                      std::vector<SlotValue>& values);

// Where a value's payload lies in its slot (a string's characters, without
// the length field).
struct ValuePlace {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Whether the slot holds exactly one value per letter of descriptor, each of
// its letter's own kind ("s" a string, "i" an integer, "b" a Decimal), and
// zero bytes after them: then it is the very slot those values encode to,
// and copying it copies them. places (one per letter) receives where each
// value lies; nothing is decoded.
bool slot_holds_exactly(std::span<const std::uint8_t> slot, std::string_view descriptor,
                        std::span<ValuePlace> places);

// Whether the slot decodes to exactly one value per letter of descriptor,
// each of its letter's own kind: the values, then the end tag or the end of
// the slot. Then decode_slot gives those values and no damage, whatever
// follows the end tag (which no read looks at and a write zeroes); places
// receives where each value lies.
bool slot_decodes_to(std::span<const std::uint8_t> slot, std::string_view descriptor,
                     std::span<ValuePlace> places);

}  // namespace krz
