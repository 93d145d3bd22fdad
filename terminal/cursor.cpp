// Cursor addressing and screen clearing.
#include "terminal/cursor.hpp"

#include <string>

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

// The bytes that address the cursor, built as the terminal expects them.
std::string ansi_sequence(const TerminalSettings& settings, const Cursor& cursor) {
  TempString row = str_from_int(plus(cursor.row, settings.cursor_row_offset));
  TempString column = str_from_int(plus(cursor.column, settings.cursor_col_offset));
  TempString sequence = rt_join(
      kAnsiJoinPattern, {kOpenBracket, std::move(row), kSemicolon, std::move(column), kFinalF});
  std::string bytes(kEscape);
  bytes += sequence.view();
  return bytes;
}

// The swap exchanges only the coordinates: the column offset always goes
// with the first byte and the row offset with the second.
std::string lead_in_sequence(const TerminalSettings& settings, const Cursor& cursor) {
  bool row_first = settings.cursor_swap == 1;
  std::int16_t first = row_first ? cursor.row : cursor.column;
  std::int16_t second = row_first ? cursor.column : cursor.row;
  TempString second_byte = rt_chr(plus(second, settings.cursor_row_offset));
  TempString first_byte = rt_chr(plus(first, settings.cursor_col_offset));
  return std::string(settings.terminal_type.view()) + std::string(first_byte.view()) +
         std::string(second_byte.view());
}

// The running patient number asks for the same place once per patient: the
// sequence last built is kept with everything it was built from.
struct LastSequence {
  std::string terminal_type;
  std::int16_t col_offset = 0;
  std::int16_t row_offset = 0;
  std::int16_t swap = 0;
  std::int16_t row = 0;
  std::int16_t column = 0;
  std::string bytes;
  bool valid = false;

  bool built_from(const TerminalSettings& settings, const Cursor& cursor) const {
    return valid && row == cursor.row && column == cursor.column &&
           col_offset == settings.cursor_col_offset && row_offset == settings.cursor_row_offset &&
           swap == settings.cursor_swap && terminal_type == settings.terminal_type.view();
  }
  void keep(const TerminalSettings& settings, const Cursor& cursor, std::string sequence) {
    terminal_type = settings.terminal_type.view();
    col_offset = settings.cursor_col_offset;
    row_offset = settings.cursor_row_offset;
    swap = settings.cursor_swap;
    row = cursor.row;
    column = cursor.column;
    bytes = std::move(sequence);
    valid = true;
  }
};

}  // namespace

void position_cursor(Screen& screen, const TerminalSettings& settings, const Cursor& cursor) {
  static LastSequence last;
  if (!last.built_from(settings, cursor)) {
    last.keep(settings, cursor, cursor_sequence(settings, cursor));
  }
  screen.print_bytes(last.bytes);
}

std::string cursor_sequence(const TerminalSettings& settings, const Cursor& cursor) {
  return is_ansi(settings) ? ansi_sequence(settings, cursor) : lead_in_sequence(settings, cursor);
}

void clear_screen(Screen& screen, const TerminalSettings& settings) {
  screen.print_raw(settings.clear_screen_seq);
}

}  // namespace krz
