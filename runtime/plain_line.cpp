// A line of plain fields, taken at once.
#include "runtime/plain_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A whole number's magnitude, as packed digits (the units digit in bits
// 3-0) and as a binary number, and its sign.
struct Whole {
  std::uint64_t packed = 0;
  std::int64_t magnitude = 0;
  bool negative = false;
};

// Eight digit values, one a byte, the first (the highest) in the lowest
// byte, as a binary number: neighbouring digits combined into bytes, bytes
// into 16-bit lanes and those into 32-bit lanes.
constexpr std::uint64_t value_of_eight(std::uint64_t digits) {
  digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
  digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
  return (digits * 10000 + (digits >> 32)) & 0xFFFFFFFF;
}

// Eight digit values, one a byte, the units digit in the lowest byte, as
// packed digits: neighbouring bytes' nibbles joined into one byte, and so on.
constexpr std::uint64_t packed_of_eight(std::uint64_t digits) {
  digits = (digits | (digits >> 4)) & 0x00FF00FF00FF00FF;
  digits = (digits | (digits >> 8)) & 0x0000FFFF0000FFFF;
  return (digits | (digits >> 16)) & 0xFFFFFFFF;
}

// The digits at c when fewer than eight stand there and what ends them is
// in the same word, told by that word: how many (0 for none), c moved past
// them; -1, and nothing taken, when eight bytes do not remain or all eight
// are digits (the loop takes those).
int take_short_digits(const char*& c, const char* end, Whole& whole) {
  constexpr std::uint64_t kZeros = 0x3030303030303030;  // the digit 0 in each byte
  constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t kAboveNine = 0x7676767676767676;  // takes a value above 9 to bit 7
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  if constexpr (std::endian::native != std::endian::little) return -1;
  if (end - c < 8) return -1;
  std::uint64_t word;
  std::memcpy(&word, c, sizeof word);
  const std::uint64_t values = word ^ kZeros;  // a digit's byte holds its value
  // Exactly the bytes whose value is above 9: no sum carries into the next.
  const std::uint64_t no_digit = (((values & kLowSevenBits) + kAboveNine) | values) & kHighBits;
  if (no_digit == 0) return -1;
  const int count = std::countr_zero(no_digit) / 8;
  if (count == 0) return 0;
  // The digits moved to the word's top, the last in the highest byte: the
  // bytes below them are leading zeros.
  const std::uint64_t digits = values << (64 - 8 * count);
  whole.magnitude = static_cast<std::int64_t>(value_of_eight(digits));
  whole.packed = packed_of_eight(__builtin_bswap64(digits));
  c += count;
  return count;
}

// A whole number at c, c moved past its last digit: an optional "-", then
// 1 to 14 digits.
bool take_whole(const char*& c, const char* end, Whole& whole) {
  whole.negative = c != end && *c == '-';
  if (whole.negative) ++c;
  if (const int count = take_short_digits(c, end, whole); count >= 0) return count > 0;
  const char* const first = c;
  const char* const last_digit_end =
      end - first > static_cast<std::ptrdiff_t>(kMostDigits) ? first + kMostDigits : end;
  for (; c != last_digit_end; ++c) {
    const auto digit = static_cast<unsigned char>(*c - '0');
    if (digit > 9) break;
    whole.packed = whole.packed << 4 | digit;
    whole.magnitude = whole.magnitude * 10 + digit;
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
  Whole whole;
  if (!take_whole(c, end, whole)) return false;
  const std::int64_t value = whole.negative ? -whole.magnitude : whole.magnitude;
  if (letter == 'b') {
    field.number = whole::from_units_digits(whole.packed, whole.negative);
    field.whole = value;
    return true;
  }
  if (value < INT16_MIN || value > INT16_MAX) return false;
  field.integer = static_cast<std::int16_t>(value);
  return true;
}

// The line as the first pass writes nearly every POINTER line: a number of
// fewer than eight digits and no sign, then four strings of seven
// characters, ',"' before each and '"' after, then the line break. The
// forty-one bytes after the number are told by three lanes of sixteen: each
// holds its quotes, commas and line break where the shape puts them, and no
// other quote and no other line break. The bytes the line takes, fields
// filled in; 0, and nothing taken, for any other line (the field-by-field
// reading takes it).
constexpr std::size_t kShapeLinks = 4;
constexpr std::size_t kShapeCharacters = 7;
constexpr std::size_t kShapeLinkBytes = kShapeCharacters + 3;           // ',"' and '"'
constexpr std::size_t kShapeBytes = kShapeLinks * kShapeLinkBytes + 1;  // the line break too

// The bits of a lane of sixteen bytes from `first` on that the shape gives
// the byte `wanted`.
constexpr std::uint32_t shape_bits(std::size_t first, char wanted) {
  std::uint32_t bits = 0;
  for (std::size_t byte = first; byte < first + 16; ++byte) {
    const std::size_t in_link = byte % kShapeLinkBytes;
    const char shape = byte == kShapeBytes - 1        ? kLineBreak
                       : in_link == 0                 ? kComma
                       : in_link == 1 || in_link == 9 ? kQuote
                                                      : 'x';
    if (shape == wanted) bits |= std::uint32_t{1} << (byte - first);
  }
  return bits;
}

std::size_t take_number_and_four_links(const char* begin, const char* end,
                                       std::span<PlainField, kMostPlainFields> fields) {
#if defined(__SSE2__)
  // Each lane's start, and the bits its quotes, line breaks and commas give.
  struct Lane {
    std::size_t first;
    std::uint32_t quotes, breaks, commas;
  };
  static constexpr auto lane_at = [](std::size_t first) {
    return Lane{first, shape_bits(first, kQuote), shape_bits(first, kLineBreak),
                shape_bits(first, kComma)};
  };
  static constexpr Lane kLanes[] = {lane_at(0), lane_at(16), lane_at(kShapeBytes - 16)};
  const char* c = begin;
  Whole whole;
  if (take_short_digits(c, end, whole) <= 0) return 0;
  if (end - c < static_cast<std::ptrdiff_t>(kShapeBytes)) return 0;
  const __m128i quotes = _mm_set1_epi8(kQuote);
  const __m128i commas = _mm_set1_epi8(kComma);
  const __m128i breaks = _mm_set1_epi8(kLineBreak);
  std::uint32_t wrong = 0;
  for (const Lane& shape : kLanes) {
    const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + shape.first));
    const auto bits = [&](__m128i wanted) {
      return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, wanted)));
    };
    wrong |= (bits(quotes) ^ shape.quotes) | (bits(breaks) ^ shape.breaks) |
             (~bits(commas) & shape.commas);
  }
  if (wrong != 0) return 0;
  fields[0].number = whole::from_units_digits(whole.packed, false);
  fields[0].whole = whole.magnitude;
  for (std::size_t link = 0; link < kShapeLinks; ++link) {
    fields[1 + link].text = std::string_view(c + link * kShapeLinkBytes + 2, kShapeCharacters);
  }
  return static_cast<std::size_t>(c + kShapeBytes - begin);
#else
  (void)begin, (void)end, (void)fields;
  return 0;
#endif
}

}  // namespace

std::size_t take_plain_line(std::string_view text, std::string_view descriptor,
                            std::span<PlainField, kMostPlainFields> fields) {
  if (descriptor.empty() || descriptor.size() > fields.size()) return 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (descriptor == "bssss") {
    if (const std::size_t taken = take_number_and_four_links(begin, end, fields)) return taken;
  }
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
