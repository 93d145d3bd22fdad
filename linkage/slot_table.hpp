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
    std::size_t index = slot - 1;
    std::uint16_t word = type_words[index / kSlotsPerWord];
    int shift = 13 - kBitsPerSlot * static_cast<int>(index % kSlotsPerWord);
    return SlotCode{static_cast<std::uint8_t>((word >> shift) & 0b111)};
  }
};

// The 50 slots of this program: strings, integers and one Decimal, no array.
inline constexpr std::array<std::uint16_t, 10> kPurgeTypeWords = {
    0x4912, 0x24A4, 0x4914, 0x4924, 0x48A4, 0x4494, 0x44A4, 0x4492, 0x2492, 0x2490,
};
inline constexpr SlotTable kPurgeSlotTable{50, kPurgeTypeWords};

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

// Slot by slot: 1-3 strings, 4-8 integers, 9-13 strings, 14 integer, 15-22
// strings, 23 integer, 24-26 strings, 27-29 integers, 30-31 strings, 32-33
// integers, 34-36 strings, 37-49 integers, 50 the Decimal.
static_assert(slot_types_are(kPurgeSlotTable,
                             "SSS"
                             "IIIII"
                             "SSSSS"
                             "I"
                             "SSSSSSSS"
                             "I"
                             "SSS"
                             "III"
                             "SS"
                             "II"
                             "SSS"
                             "IIIIIIIIIIIII"
                             "R"));
static_assert(kPurgeTypeWords.size() * SlotTable::kSlotsPerWord == kPurgeSlotTable.slot_count);
static_assert([] {
  for (std::uint16_t word : kPurgeTypeWords) {
    if ((word & 1) != 0) return false;
  }
  return true;
}());

}  // namespace krz
