// A line of plain fields, taken at once.
#include "runtime/plain_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "values/decimal_whole.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kLineBreak = '\n';
// Fourteen digits are exact in a Decimal: the scan's value is the number
// itself.
constexpr std::size_t kMostDigits = Decimal::kDigits;

// Where the first double quote or line break lies in [c, end), or end:
// eight bytes at a time while eight remain (a link and its closing quote
// are one word).
const char* find_quote_or_line_break(const char* c, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  constexpr std::uint64_t kQuotes = kOnes * static_cast<unsigned char>(kQuote);
  constexpr std::uint64_t kLineBreaks = kOnes * static_cast<unsigned char>(kLineBreak);
  // A byte of x is zero where the high bit of (x - ones) & ~x is set; the
  // lowest such bit is exact, which is the one taken.
  auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - c >= 8; c += 8) {
      std::uint64_t word;
      std::memcpy(&word, c, sizeof word);
      const std::uint64_t found = zero_bytes(word ^ kQuotes) | zero_bytes(word ^ kLineBreaks);
      if (found != 0) return c + std::countr_zero(found) / 8;
    }
  }
  while (c != end && *c != kQuote && *c != kLineBreak) ++c;
  return c;
}

// A string at pos: its characters, pos moved past the closing quote.
bool take_string(std::string_view text, std::size_t& pos, std::string_view& characters) {
  if (pos >= text.size() || text[pos] != kQuote) return false;
  const char* const first = text.data() + pos + 1;
  const char* const end = text.data() + text.size();
  const char* const closing = find_quote_or_line_break(first, end);
  if (closing == end || *closing != kQuote) return false;
  characters = std::string_view(first, static_cast<std::size_t>(closing - first));
  pos = static_cast<std::size_t>(closing + 1 - text.data());
  return characters.size() <= StringValue::kMaxLength;
}

// A whole number at pos, pos moved past its last digit: its magnitude, also
// as packed digits (the units digit in bits 3-0), and its sign.
struct Whole {
  std::int64_t magnitude = 0;
  std::uint64_t packed = 0;
  bool negative = false;
};

bool take_whole(std::string_view text, std::size_t& pos, Whole& whole) {
  whole.negative = pos < text.size() && text[pos] == '-';
  if (whole.negative) ++pos;
  const std::size_t first = pos;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    if (pos - first == kMostDigits) return false;
    const int digit = text[pos] - '0';
    whole.magnitude = whole.magnitude * 10 + digit;
    whole.packed = whole.packed << 4 | static_cast<std::uint64_t>(digit);
  }
  return pos != first;
}

bool take_field(char letter, std::string_view text, std::size_t& pos, PlainField& field) {
  if (letter == 's') return take_string(text, pos, field.text);
  if (letter != 'i' && letter != 'b') return false;
  Whole whole;
  if (!take_whole(text, pos, whole)) return false;
  if (letter == 'b') {
    field.number = whole::from_units_digits(whole.packed, whole.negative);
    return true;
  }
  const std::int64_t value = whole.negative ? -whole.magnitude : whole.magnitude;
  if (value < INT16_MIN || value > INT16_MAX) return false;
  field.integer = static_cast<std::int16_t>(value);
  return true;
}

}  // namespace

std::size_t take_plain_line(std::string_view text, std::string_view descriptor,
                            std::span<PlainField, kMostPlainFields> fields) {
  if (descriptor.empty() || descriptor.size() > fields.size()) return 0;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < descriptor.size(); ++i) {
    if (!take_field(descriptor[i], text, pos, fields[i])) return 0;
    const char separator = i + 1 == descriptor.size() ? kLineBreak : kComma;
    if (pos >= text.size() || text[pos] != separator) return 0;
    ++pos;
  }
  return pos;
}

}  // namespace krz
