// A number shown again and again at one fixed place of the screen (the
// running patient number): the cursor's addressing bytes are built once, a
// whole number's digits are written after them into a buffer kept between
// numbers, and the screen takes both in one piece. The next number after
// the one shown is its digits counted up in place.
#pragma once

#include <array>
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
  void show(Screen& screen, std::int64_t number);

 private:
  // The longest addressing sequence kept in the buffer: a lead-in
  // terminal's own lead-in and two bytes, or ESC "[" with two 16-bit
  // numbers, ";" and "f".
  static constexpr std::size_t kRoomForAddressing = 64;
  static constexpr std::size_t kRoomForNumber = 24;

  // Whether the digits of `shown_ + 1` could be had by counting up the
  // digits of shown_ in place, and then counts them.
  bool counted_up(std::int64_t number);
  void put_digits(std::int64_t number);

  std::string addressing_;
  // The addressing bytes, then the digits of the number last shown.
  std::array<char, kRoomForAddressing + kRoomForNumber> bytes_{};
  std::size_t size_ = 0;
  std::int64_t shown_ = -1;
};

}  // namespace krz
