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
  // number's bare digits ("-" before a negative one). The passes show the
  // patients one after another: the number after the one shown, when its
  // last digit is not a 9, is that digit counted up, here without a call.
  void show(Screen& screen, std::int64_t number) {
    if (number == next_ && bytes_[size_ - 1] != '9') {
      ++bytes_[size_ - 1];
      ++next_;
      send(screen);
      return;
    }
    show_otherwise(screen, number);
  }

 private:
  // The longest addressing sequence kept in the buffer: a lead-in
  // terminal's own lead-in and two bytes, or ESC "[" with two 16-bit
  // numbers, ";" and "f".
  static constexpr std::size_t kRoomForAddressing = 64;
  static constexpr std::size_t kRoomForNumber = 24;

  // No number is counted up to: nothing shown yet, a negative number shown,
  // or a lead-in too long for the buffer.
  static constexpr std::int64_t kNoNext = INT64_MIN;

  void show_otherwise(Screen& screen, std::int64_t number);
  // Whether the digits of next_ could be had by counting up the digits of
  // the number shown in place, and then counts them.
  bool counted_up(std::int64_t number);
  void put_digits(std::int64_t number);
  void send(Screen& screen) const {
    if (size_ <= Screen::kShortPiece) {
      screen.print_short(bytes_.data(), size_);
    } else {
      screen.print_bytes({bytes_.data(), size_});
    }
  }

  std::string addressing_;
  // The addressing bytes, then the digits of the number last shown.
  std::array<char, kRoomForAddressing + kRoomForNumber> bytes_{};
  static_assert(kRoomForAddressing + kRoomForNumber >= Screen::kShortPiece);
  std::size_t size_ = 0;
  // The number after the one shown, when it is not negative.
  std::int64_t next_ = kNoNext;
};

}  // namespace krz
