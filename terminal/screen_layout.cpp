// Showing the fixed lines of the screen layout.
#include "terminal/screen_layout.hpp"

namespace krz {

void move_cursor(Screen& screen, const TerminalSettings& settings, Cursor& cursor,
                 ScreenPosition position) {
  // Both coordinates are stored first because position_cursor builds its sequence from cursor
  // alone.
  cursor.row = position.row;
  cursor.column = position.column;
  position_cursor(screen, settings, cursor);
}

void show_text(Screen& screen, const TerminalSettings& settings, Cursor& cursor,
               const ScreenText& line) {
  move_cursor(screen, settings, cursor, line.position);
  // Printing is not given cursor, so afterwards it still holds the start of the line, not its end.
  screen.print_text(line.text);
}

}  // namespace krz
