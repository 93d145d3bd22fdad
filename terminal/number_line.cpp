// A number at a fixed place of the screen, sent in one piece.
#include "terminal/number_line.hpp"

#include <cassert>
#include <charconv>
#include <cstring>
#include <string_view>

namespace krz {
namespace {

// The longest addressing sequence: a lead-in terminal's own lead-in and two
// bytes, or ESC "[" with two 16-bit numbers, ";" and "f".
constexpr std::size_t kRoomForAddressing = 64;
constexpr std::size_t kRoomForNumber = 24;

}  // namespace

NumberLine::NumberLine(const TerminalSettings& settings, ScreenPosition position)
    : addressing_(cursor_sequence(settings, Cursor{position.row, position.column})) {}

void NumberLine::show(Screen& screen, std::int64_t number) const {
  assert(number >= -kLargest && number <= kLargest);
  if (addressing_.size() > kRoomForAddressing) {
    // A lead-in terminal with an unusually long lead-in: two pieces.
    screen.print_bytes(addressing_);
    char digits[kRoomForNumber];
    screen.print_bytes({digits, std::to_chars(digits, digits + sizeof digits, number).ptr});
    return;
  }
  char bytes[kRoomForAddressing + kRoomForNumber];
  std::memcpy(bytes, addressing_.data(), addressing_.size());
  char* const digits = bytes + addressing_.size();
  const char* const end = std::to_chars(digits, digits + kRoomForNumber, number).ptr;
  screen.print_bytes({bytes, static_cast<std::size_t>(end - bytes)});
}

}  // namespace krz
