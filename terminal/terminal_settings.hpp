// The terminal description that the menu program hands over in the common
// area: how to clear the screen and how to address the cursor.
#pragma once

#include <cstdint>

#include "values/string_value.hpp"

namespace krz {

struct TerminalSettings {
  StringVar clear_screen_seq;  // sent unchanged to clear the screen
  StringVar terminal_type;     // "ANSI", or the lead-in of the cursor address
  std::int16_t cursor_col_offset = 0;
  std::int16_t cursor_row_offset = 0;
  std::int16_t cursor_swap = 0;  // lead-in terminals: 1 sends the row first
};

}  // namespace krz
