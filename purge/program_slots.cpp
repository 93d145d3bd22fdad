// The terminal description as this program takes it from its common area.
#include "purge/program_slots.hpp"

namespace krz {

TerminalSettings PurgeCommonArea::terminal_settings() const {
  return TerminalSettings{
      .clear_screen_seq = StringVar(clear_screen_seq().view()),
      .terminal_type = StringVar(terminal_type().view()),
      .cursor_col_offset = cursor_col_offset(),
      .cursor_row_offset = cursor_row_offset(),
      .cursor_swap = cursor_swap(),
  };
}

}  // namespace krz
