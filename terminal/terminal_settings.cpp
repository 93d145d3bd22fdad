// The terminal description taken from the common area.
#include "terminal/terminal_settings.hpp"

#include "linkage/common_area.hpp"

namespace krz {

TerminalSettings TerminalSettings::from_common_area(const CommonArea& area) {
  return TerminalSettings{
      .clear_screen_seq = StringVar(area.clear_screen_seq().view()),
      .terminal_type = StringVar(area.terminal_type().view()),
      .cursor_col_offset = area.cursor_col_offset(),
      .cursor_row_offset = area.cursor_row_offset(),
      .cursor_swap = area.cursor_swap(),
  };
}

}  // namespace krz
