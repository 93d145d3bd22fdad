// Cursor addressing and screen clearing.
#include "terminal/cursor.hpp"

namespace krz {
namespace {

constexpr const char* kEscape = "\x1B";
constexpr int kOpenBracket = 0x5B;
constexpr int kSemicolon = 0x3B;
constexpr int kFinalF = 0x66;
// Join pattern, two bits a piece from the lowest: character, string,
// character, string, character.
constexpr std::uint16_t kAnsiJoinPattern = 0x2EE;

std::int16_t plus(std::int16_t value, std::int16_t offset) {
  return static_cast<std::int16_t>(value + offset);  // wraps as 16-bit integers do
}

bool is_ansi(const TerminalSettings& settings) {
  static const ConstString ansi("ANSI");
  return rt_str_eq(settings.terminal_type, ansi) != 0;
}

void position_ansi(Screen& screen, const TerminalSettings& settings, const Cursor& cursor) {
  TempString row = str_from_int(plus(cursor.row, settings.cursor_row_offset));
  TempString column = str_from_int(plus(cursor.column, settings.cursor_col_offset));
  TempString sequence = rt_join(
      kAnsiJoinPattern, {kOpenBracket, std::move(row), kSemicolon, std::move(column), kFinalF});
  screen.print("cs", {kEscape, std::move(sequence)});
}

// The swap exchanges only the coordinates: the column offset always goes
// with the first byte and the row offset with the second.
void position_lead_in(Screen& screen, const TerminalSettings& settings, const Cursor& cursor) {
  bool row_first = settings.cursor_swap == 1;
  std::int16_t first = row_first ? cursor.row : cursor.column;
  std::int16_t second = row_first ? cursor.column : cursor.row;
  TempString second_byte = rt_chr(plus(second, settings.cursor_row_offset));
  TempString first_byte = rt_chr(plus(first, settings.cursor_col_offset));
  screen.print("sss", {settings.terminal_type, std::move(first_byte), std::move(second_byte)});
}

}  // namespace

void position_cursor(Screen& screen, const TerminalSettings& settings, const Cursor& cursor) {
  if (is_ansi(settings)) {
    position_ansi(screen, settings, cursor);
  } else {
    position_lead_in(screen, settings, cursor);
  }
}

void clear_screen(Screen& screen, const TerminalSettings& settings) {
  screen.print_raw(settings.clear_screen_seq);
}

}  // namespace krz
