// Text from a station file made safe to print in a message: a byte that is
// not a printable ASCII character is shown as \xNN, so a binary file cannot
// send control sequences to the operator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace krzdata {

inline std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else if (byte == '\\') {
      shown += "\\\\";
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  return shown;
}

}  // namespace krzdata
