// The one escape of outside text in messages.
#include "values/quoted.hpp"

namespace krz {
namespace {

bool is_printable(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

void append_escaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('\\');
  out.push_back('x');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

// Built by appending into reserved space: the compiler's view of a chain of
// string concatenations has been wrong about overlapping copies.
std::string quoted(std::string_view text) {
  const std::size_t shown =
      text.size() < kMostQuotedCharacters ? text.size() : kMostQuotedCharacters;
  std::string out;
  out.reserve(shown * 4 + 5);
  out.push_back('"');
  for (std::size_t i = 0; i < shown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (is_printable(byte) && byte != '"' && byte != '\\') {
      out.push_back(static_cast<char>(byte));
    } else {
      append_escaped(out, byte);
    }
  }
  out.push_back('"');
  if (text.size() > shown) out.append("...");
  return out;
}

std::string terminal_safe(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_printable(byte)) {
      out.push_back(c);
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

}  // namespace krz
