// The common area of this program: the suite's 50 slots, their types and the
// names of the ones the purge uses, in one table, and the area that gives
// those slots their names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "linkage/common_area.hpp"
#include "linkage/slot_table.hpp"
#include "terminal/terminal_settings.hpp"

namespace krz {

// One slot of the common area: its number, its type, and the name of its
// variable when this program uses it (empty: the slot is carried unchanged).
struct ProgramSlot {
  std::size_t number;
  SlotType type;
  std::string_view name;
};

// The 50 slots that every program of the suite hands over, in slot order,
// with the names of the variables this program uses.
inline constexpr std::array<ProgramSlot, 50> kProgramSlots = {{
    {1, SlotType::kString, "today_date"},  // MMDDYY
    {2, SlotType::kString, {}},
    {3, SlotType::kString, {}},
    {4, SlotType::kInteger, "error_line"},
    {5, SlotType::kInteger, {}},
    {6, SlotType::kInteger, {}},
    {7, SlotType::kInteger, {}},
    {8, SlotType::kInteger, {}},
    {9, SlotType::kString, "error_text"},
    {10, SlotType::kString, "error_detail_1"},  // the PMAS record in progress
    {11, SlotType::kString, "error_detail_2"},  // always "0" here
    {12, SlotType::kString, {}},
    {13, SlotType::kString, {}},
    {14, SlotType::kInteger, {}},
    {15, SlotType::kString, "runtime_option"},
    {16, SlotType::kString, "program_dir"},  // prefix of ZAMENU and ZAFAIL
    {17, SlotType::kString, "status_dir"},   // prefix of IFKRZ
    {18, SlotType::kString, "data_dir"},     // prefix of PMAS, DATES, BILLING
    {19, SlotType::kString, "trans_dir"},    // prefix of the transaction files
    {20, SlotType::kString, {}},
    {21, SlotType::kString, {}},
    {22, SlotType::kString, {}},
    {23, SlotType::kInteger, {}},
    {24, SlotType::kString, {}},
    {25, SlotType::kString, {}},
    {26, SlotType::kString, {}},
    {27, SlotType::kInteger, {}},
    {28, SlotType::kInteger, {}},
    {29, SlotType::kInteger, {}},
    {30, SlotType::kString, "clear_screen_seq"},
    {31, SlotType::kString, "terminal_type"},
    {32, SlotType::kInteger, "cursor_col_offset"},
    {33, SlotType::kInteger, "cursor_row_offset"},
    {34, SlotType::kString, {}},
    {35, SlotType::kString, {}},
    {36, SlotType::kString, {}},
    {37, SlotType::kInteger, "cursor_swap"},
    {38, SlotType::kInteger, {}},
    {39, SlotType::kInteger, {}},
    {40, SlotType::kInteger, {}},
    {41, SlotType::kInteger, {}},
    {42, SlotType::kInteger, {}},
    {43, SlotType::kInteger, {}},
    {44, SlotType::kInteger, {}},
    {45, SlotType::kInteger, {}},
    {46, SlotType::kInteger, {}},
    {47, SlotType::kInteger, {}},
    {48, SlotType::kInteger, {}},
    {49, SlotType::kInteger, {}},
    {50, SlotType::kDecimal, {}},
}};

// The number of the slot of that name; 0 when no slot has it.
constexpr std::size_t program_slot_named(std::string_view name) {
  for (const ProgramSlot& slot : kProgramSlots) {
    if (!slot.name.empty() && slot.name == name) return slot.number;
  }
  return 0;
}

// The type words of the table, as the loader and the writer read them.
constexpr std::array<std::uint16_t, 10> program_type_words() {
  std::array<std::uint16_t, 10> words{};
  for (const ProgramSlot& slot : kProgramSlots) {
    words[SlotTable::word_index(slot.number)] |= static_cast<std::uint16_t>(
        static_cast<unsigned>(slot.type) << SlotTable::shift(slot.number));
  }
  return words;
}

inline constexpr std::array<std::uint16_t, 10> kPurgeTypeWords = program_type_words();
inline constexpr SlotTable kPurgeSlotTable{kProgramSlots.size(), kPurgeTypeWords};

// Row i of the table is slot i + 1.
static_assert([] {
  for (std::size_t i = 0; i < kProgramSlots.size(); ++i) {
    if (kProgramSlots[i].number != i + 1) return false;
  }
  return true;
}());
// The words the other programs of the suite declare: a table that gives
// other words could not read their hand-over files.
static_assert(kPurgeTypeWords == std::array<std::uint16_t, 10>{0x4912, 0x24A4, 0x4914, 0x4924,
                                                               0x48A4, 0x4494, 0x44A4, 0x4492,
                                                               0x2492, 0x2490});

// The number of the slot of that name and type, found in the table when
// compiling: a name the table does not hold, or a slot of another type, does
// not compile.
consteval std::size_t program_slot(std::string_view name, SlotType type) {
  const std::size_t number = program_slot_named(name);
  if (number == 0 || kProgramSlots[number - 1].type != type) throw "no slot of that name and type";
  return number;
}
consteval std::size_t string_slot(std::string_view name) {
  return program_slot(name, SlotType::kString);
}
consteval std::size_t integer_slot(std::string_view name) {
  return program_slot(name, SlotType::kInteger);
}

// The common area of this run, with a variable for each slot it uses.
class PurgeCommonArea : public CommonArea {
 public:
  // Every variable empty or zero.
  PurgeCommonArea() : CommonArea(kPurgeSlotTable) {}

  StringVar& today_date() { return string(string_slot("today_date")); }
  std::int16_t& error_line() { return integer(integer_slot("error_line")); }
  StringVar& error_text() { return string(string_slot("error_text")); }
  StringVar& error_detail_1() { return string(string_slot("error_detail_1")); }
  StringVar& error_detail_2() { return string(string_slot("error_detail_2")); }
  StringVar& runtime_option() { return string(string_slot("runtime_option")); }
  StringVar& program_dir() { return string(string_slot("program_dir")); }
  StringVar& status_dir() { return string(string_slot("status_dir")); }
  StringVar& data_dir() { return string(string_slot("data_dir")); }
  StringVar& trans_dir() { return string(string_slot("trans_dir")); }
  StringVar& clear_screen_seq() { return string(string_slot("clear_screen_seq")); }
  StringVar& terminal_type() { return string(string_slot("terminal_type")); }
  std::int16_t& cursor_col_offset() { return integer(integer_slot("cursor_col_offset")); }
  std::int16_t& cursor_row_offset() { return integer(integer_slot("cursor_row_offset")); }
  std::int16_t& cursor_swap() { return integer(integer_slot("cursor_swap")); }
  const StringVar& today_date() const { return string(string_slot("today_date")); }
  const StringVar& program_dir() const { return string(string_slot("program_dir")); }
  const StringVar& status_dir() const { return string(string_slot("status_dir")); }
  const StringVar& data_dir() const { return string(string_slot("data_dir")); }
  const StringVar& trans_dir() const { return string(string_slot("trans_dir")); }
  const StringVar& clear_screen_seq() const { return string(string_slot("clear_screen_seq")); }
  const StringVar& terminal_type() const { return string(string_slot("terminal_type")); }
  std::int16_t cursor_col_offset() const { return integer(integer_slot("cursor_col_offset")); }
  std::int16_t cursor_row_offset() const { return integer(integer_slot("cursor_row_offset")); }
  std::int16_t cursor_swap() const { return integer(integer_slot("cursor_swap")); }

  // Copies of the terminal description (slots 30, 31, 32, 33 and 37); the run
  // never changes them.
  TerminalSettings terminal_settings() const;
};

}  // namespace krz
