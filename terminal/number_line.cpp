// A number at a fixed place of the screen, sent in one piece.
#include "terminal/number_line.hpp"

#include <cassert>
#include <charconv>
#include <cstring>
#include <string_view>

namespace krz {

NumberLine::NumberLine(const TerminalSettings& settings, ScreenPosition position)
    : addressing_(cursor_sequence(settings, Cursor{position.row, position.column})) {
  if (addressing_.size() <= kRoomForAddressing) {
    std::memcpy(bytes_.data(), addressing_.data(), addressing_.size());
  }
}

// Shown otherwise: a number that is not the next (or the first), one whose
// last digit carries, and every number of a lead-in too long for the buffer.
void NumberLine::show_otherwise(Screen& screen, std::int64_t number) {
  assert(number >= -kLargest && number <= kLargest);
  if (addressing_.size() > kRoomForAddressing) {
    // A lead-in terminal with an unusually long lead-in: two pieces.
    screen.print_bytes(addressing_);
    char digits[kRoomForNumber];
    screen.print_bytes({digits, std::to_chars(digits, digits + sizeof digits, number).ptr});
    return;
  }
  if (!counted_up(number)) put_digits(number);
  next_ = number >= 0 ? number + 1 : kNoNext;
  send(screen);
}

// The number after a non-negative one shown: its last digits counted up,
// a 9 becoming 0 and carrying. All nines would gain a digit: written anew.
bool NumberLine::counted_up(std::int64_t number) {
  if (number != next_) return false;
  char* const first = bytes_.data() + addressing_.size();
  for (char* digit = bytes_.data() + size_; digit-- != first;) {
    if (*digit != '9') {
      ++*digit;
      return true;
    }
    *digit = '0';
  }
  return false;
}

void NumberLine::put_digits(std::int64_t number) {
  char* const digits = bytes_.data() + addressing_.size();
  const char* const end = std::to_chars(digits, digits + kRoomForNumber, number).ptr;
  size_ = static_cast<std::size_t>(end - bytes_.data());
}

}  // namespace krz
