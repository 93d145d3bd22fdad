// Fixed texts on the screen: a text at its row and column, and showing it there.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/screen.hpp"
#include "terminal/cursor.hpp"
#include "terminal/terminal_settings.hpp"

namespace krz {

struct ScreenPosition {
  std::int16_t row;
  std::int16_t column;
};

struct ScreenText {
  ScreenPosition position;
  const char* text;  // zero-terminated, printed with print_text

  constexpr std::size_t length() const { return std::string_view(text).size(); }
};

// The screen is 80 columns wide; most lines stand centred on it.
inline constexpr int kScreenColumns = 80;
constexpr bool is_centred(const ScreenText& line) {
  return line.position.column == (kScreenColumns - static_cast<int>(line.length())) / 2;
}

// Sets the cursor to the position and sends its addressing sequence.
void move_cursor(Screen& screen, const TerminalSettings& settings, Cursor& cursor,
                 ScreenPosition position);
// Moves the cursor to the line's position, then prints its text.
void show_text(Screen& screen, const TerminalSettings& settings, Cursor& cursor,
               const ScreenText& line);

}  // namespace krz
