// The slot table: how a program describes the types of its common area to the
// loader and the writer of the hand-over file.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace krz {

// A slot's code is 3 bits: bit 2 marks an array, bits 1-0 give the type.
enum class SlotType : std::uint8_t {
  kDecimal = 0b00,
  kInteger = 0b01,
  kString = 0b10,
  kLongInteger = 0b11,
};

struct SlotCode {
  static constexpr std::uint8_t kArrayBit = 0b100;
  static constexpr std::uint8_t kTypeMask = 0b011;

  std::uint8_t bits = 0;

  constexpr bool is_array() const { return (bits & kArrayBit) != 0; }
  constexpr SlotType type() const { return static_cast<SlotType>(bits & kTypeMask); }
};

// Type words: five slots to a 16-bit word, the first slot of the word in bits
// 15-13, then 12-10, 9-7, 6-4 and 3-1; bit 0 is always zero.
struct SlotTable {
  static constexpr std::size_t kSlotsPerWord = 5;
  static constexpr int kBitsPerSlot = 3;

  std::size_t slot_count = 0;
  std::span<const std::uint16_t> type_words;

  // slot counts from 1.
  constexpr SlotCode code(std::size_t slot) const {
    assert(slot >= 1 && slot <= slot_count);
    std::uint16_t word = type_words[word_index(slot)];
    return SlotCode{static_cast<std::uint8_t>((word >> shift(slot)) & 0b111)};
  }

  // The word that holds the slot's code, and the shift of the code in it.
  static constexpr std::size_t word_index(std::size_t slot) { return (slot - 1) / kSlotsPerWord; }
  static constexpr int shift(std::size_t slot) {
    return 13 - kBitsPerSlot * static_cast<int>((slot - 1) % kSlotsPerWord);
  }
};

// The slot types of the table as one letter each ("S" string, "I" integer,
// "L" 32-bit integer, "R" Decimal; an array slot is "A"), for checks.
constexpr char slot_type_letter(SlotCode code) {
  if (code.is_array()) return 'A';
  switch (code.type()) {
    case SlotType::kDecimal:
      return 'R';
    case SlotType::kInteger:
      return 'I';
    case SlotType::kString:
      return 'S';
    case SlotType::kLongInteger:
      return 'L';
  }
  return '?';
}

constexpr bool slot_types_are(const SlotTable& table, std::string_view letters) {
  if (letters.size() != table.slot_count) return false;
  for (std::size_t slot = 1; slot <= table.slot_count; ++slot) {
    if (slot_type_letter(table.code(slot)) != letters[slot - 1]) return false;
  }
  return true;
}

}  // namespace krz
