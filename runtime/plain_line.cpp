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

// Bytes of a word that are zero: the high bit of each, exactly (no borrow
// runs from one byte into the next).
constexpr std::uint64_t zero_bytes_exactly(std::uint64_t x) {
  constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7F;
  return ~(((x & kLowSevenBits) + kLowSevenBits) | x | kLowSevenBits);
}

// A string of a link's seven characters at c, the common string of a
// POINTER line, told by one word: the seven characters and the closing
// quote, none of the seven a double quote or a line break. c moved past
// it; false, c where it was, for any other text (take_string reads it).
bool take_seven_characters(const char*& c, const char* end, std::string_view& characters) {
  constexpr std::size_t kCharacters = 7;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kClosingOnly = std::uint64_t{0x80} << 56;  // the word's last byte
  if constexpr (std::endian::native != std::endian::little) return false;
  if (end - c < static_cast<std::ptrdiff_t>(kCharacters + 2) || *c != kQuote) return false;
  std::uint64_t word;
  std::memcpy(&word, c + 1, sizeof word);
  const std::uint64_t quotes =
      zero_bytes_exactly(word ^ (kOnes * static_cast<unsigned char>(kQuote)));
  const std::uint64_t breaks =
      zero_bytes_exactly(word ^ (kOnes * static_cast<unsigned char>(kLineBreak)));
  if (quotes != kClosingOnly || breaks != 0) return false;
  characters = std::string_view(c + 1, kCharacters);
  c += kCharacters + 2;
  return true;
}

// A string at c: its characters, c moved past the closing quote.
bool take_string(const char*& c, const char* end, std::string_view& characters) {
  if (c == end || *c != kQuote) return false;
  const char* const first = c + 1;
  const char* const closing = find_quote_or_line_break(first, end);
  if (closing == end || *closing != kQuote) return false;
  characters = std::string_view(first, static_cast<std::size_t>(closing - first));
  c = closing + 1;
  return characters.size() <= StringValue::kMaxLength;
}

// A whole number at c, c moved past its last digit: an optional "-", then
// 1 to 14 digits, as packed digits (the units digit in bits 3-0).
bool take_whole(const char*& c, const char* end, std::uint64_t& packed, bool& negative) {
  negative = c != end && *c == '-';
  if (negative) ++c;
  const char* const first = c;
  const char* const last_digit_end =
      end - first > static_cast<std::ptrdiff_t>(kMostDigits) ? first + kMostDigits : end;
  packed = 0;
  for (; c != last_digit_end; ++c) {
    const auto digit = static_cast<unsigned char>(*c - '0');
    if (digit > 9) break;
    packed = packed << 4 | digit;
  }
  // A fifteenth digit makes it no plain number.
  if (c != end && static_cast<unsigned char>(*c - '0') <= 9) return false;
  return c != first;
}

bool take_field(char letter, const char*& c, const char* end, PlainField& field) {
  if (letter == 's') {
    return take_seven_characters(c, end, field.text) || take_string(c, end, field.text);
  }
  if (letter != 'i' && letter != 'b') return false;
  std::uint64_t packed;
  bool negative;
  if (!take_whole(c, end, packed, negative)) return false;
  const auto magnitude = static_cast<std::int64_t>(whole::packed_to_binary(packed));
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (letter == 'b') {
    field.number = whole::from_units_digits(packed, negative);
    field.whole = value;
    return true;
  }
  if (value < INT16_MIN || value > INT16_MAX) return false;
  field.integer = static_cast<std::int16_t>(value);
  return true;
}

}  // namespace

std::size_t take_plain_line(std::string_view text, std::string_view descriptor,
                            std::span<PlainField, kMostPlainFields> fields) {
  if (descriptor.empty() || descriptor.size() > fields.size()) return 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* c = begin;
  const std::size_t last = descriptor.size() - 1;
  for (std::size_t i = 0;; ++i) {
    if (!take_field(descriptor[i], c, end, fields[i]) || c == end) return 0;
    if (i == last) return *c == kLineBreak ? static_cast<std::size_t>(c + 1 - begin) : 0;
    if (*c != kComma) return 0;
    ++c;
  }
}

}  // namespace krz
