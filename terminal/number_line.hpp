// A number shown again and again at one fixed place of the screen (the
// running patient number): the cursor's addressing bytes are built once, a
// whole number's digits are written after them into a small buffer, and the
// screen takes both in one piece.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/screen.hpp"
#include "terminal/cursor.hpp"
#include "terminal/screen_layout.hpp"
#include "terminal/terminal_settings.hpp"

namespace krz {

class NumberLine {
 public:
  // The largest magnitude shown here: a whole decimal of 14 digits.
  static constexpr std::int64_t kLargest = 99'999'999'999'999;

  NumberLine(const TerminalSettings& settings, ScreenPosition position);
  // The same bytes as moving the cursor to the position and printing the
  // number's bare digits ("-" before a negative one).
  void show(Screen& screen, std::int64_t number) const;

 private:
  std::string addressing_;
};

}  // namespace krz
