// Cursor addressing and screen clearing for ANSI and lead-in terminals.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/screen.hpp"
#include "terminal/terminal_settings.hpp"

namespace krz {

// The screen position of the next text, counted from 0 (row 0 = top line,
// column 0 = leftmost).
struct Cursor {
  std::int16_t row = 0;
  std::int16_t column = 0;
};

// Sends one addressing sequence for the cursor; the cursor is left as it is.
//   ANSI:      ESC "[" row+row_offset ";" column+col_offset "f"
//   lead-in:   the lead-in, then two bytes; the first carries the column
//              (the row when cursor_swap is 1) plus the column offset, the
//              second the other coordinate plus the row offset
void position_cursor(Screen& screen, const TerminalSettings& settings, const Cursor& cursor);
// The bytes position_cursor sends, for a caller that keeps them.
std::string cursor_sequence(const TerminalSettings& settings, const Cursor& cursor);

// Sends the clear sequence unchanged (nothing when it is empty).
void clear_screen(Screen& screen, const TerminalSettings& settings);

}  // namespace krz
