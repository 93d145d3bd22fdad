// Decimal conversions: from and to integers, and between Decimals and texts.
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "values/decimal.hpp"
#include "values/decimal_whole.hpp"

namespace krz {

namespace {

constexpr Decimal kZero{};
constexpr Decimal kPlusHalf{{0x40, 0, 0, 0, 0, 0, 0, 0x50}};
constexpr Decimal kMinusHalf{{0xC0, 0, 0, 0, 0, 0, 0, 0x50}};

// Exponent of a value with one digit before the point (1 <= |x| < 10).
constexpr int kUnitsExponent = Decimal::kExponentBias + 1;
// Exponent from which all fourteen digits lie before the point.
constexpr int kWholeExponent = Decimal::kExponentBias + Decimal::kDigits;
constexpr int kMinExponent = 1;
constexpr int kMaxExponent = 127;

void set_digit(Decimal& x, int i, int digit) {
  assert(i >= 1 && i <= Decimal::kDigits && digit >= 0 && digit <= 9);
  std::uint8_t& b = x.bytes[8 - (i + 1) / 2];
  if (i % 2 == 1) {
    b = static_cast<std::uint8_t>((b & 0x0F) | (digit << 4));
  } else {
    b = static_cast<std::uint8_t>((b & 0xF0) | digit);
  }
}

// Number of significant digits: the position of the last digit not 0.
int significant_digits(const Decimal& x) {
  int count = Decimal::kDigits;
  while (count > 0 && x.digit(count) == 0) --count;
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

// Exact: the magnitude's k digits (1 to 5) lead, the exponent is 64 + k.
Decimal decimal_from_integer(std::int16_t n) {
  return whole::from_value(n);
}

// Truncation toward zero: below one is zero (never a negative zero), from
// fourteen digits before the point the value is whole already; otherwise the
// digits after the point are cleared and sign and exponent stay.
Decimal decimal_integer_part(Decimal x) {
  x = decimal_normalise(x);
  const int e = x.exponent();
  if (e < kUnitsExponent) return kZero;
  if (e >= kWholeExponent) return x;
  for (int i = e - Decimal::kExponentBias + 1; i <= Decimal::kDigits; ++i) set_digit(x, i, 0);
  return x;
}

// Rounding half away from zero: 0.5 is added to the magnitude, and the digits
// before the point are taken. The addition cannot overflow: at the top of the
// range the alignment shift is 16 or more and leaves the value as it is.
// Outside the 32-bit range the digits are accumulated in wrapping unsigned
// 32-bit arithmetic (digits beyond the fourteenth being 0). In three steps:
//   1. 0.5 added to the magnitude.
//   2. Below one: 0.
//   3. The digits before the point accumulated, the sign applied.
std::int32_t decimal_to_long(Decimal x) {
  // A whole number of at most thirteen digits (a record number) gains an
  // exact half in step 1 that step 3 drops again: its own value, accumulated
  // in 32 bits as step 3 accumulates it. Told at once when its digits stand
  // as they are (no digit above 9, none after the point).
  if (x.is_zero()) return 0;
  const int integer_digits = x.exponent() - Decimal::kExponentBias;
  if (integer_digits >= 1 && integer_digits <= Decimal::kDigits - 1) {
    const std::uint64_t digits = whole::packed_digits(x);
    const int fraction_bits = 4 * (Decimal::kDigits - integer_digits);
    if ((digits & ((std::uint64_t{1} << fraction_bits) - 1)) == 0 &&
        whole::all_decimal_digits(digits)) {
      const auto value =
          static_cast<std::uint32_t>(whole::packed_to_binary(digits >> fraction_bits));
      return static_cast<std::int32_t>(x.is_negative() ? 0u - value : value);
    }
  }
  auto whole_value = whole::value_of(x);
  if (!whole_value) whole_value = whole::value_of(decimal_normalise(x));
  if (whole_value && *whole_value < whole::kLimit / 10 && *whole_value > -whole::kLimit / 10) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(*whole_value)));
  }
  // Step 1: 0.5 added to the magnitude.
  const Decimal y = decimal_add(x, x.is_negative() ? kMinusHalf : kPlusHalf);
  // Step 2: below one.
  const int e = y.exponent();
  if (e < kUnitsExponent) return 0;
  // Step 3: the digits before the point, then the sign.
  std::uint32_t value = 0;
  for (int i = 1; i <= e - Decimal::kExponentBias; ++i) {
    const int digit = i <= Decimal::kDigits ? y.digit(i) : 0;
    value = value * 10u + static_cast<std::uint32_t>(digit);
  }
  if (y.is_negative()) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// ---------------------------------------------------------------------------
// Text to Decimal
// ---------------------------------------------------------------------------
// A left-to-right scan that never reads past the text: blanks, one sign,
// leading zeros, then digits with at most one point. The first fourteen
// significant digits are kept, later ones are dropped without rounding but
// still count towards the point position. Zeros right after the point,
// before any significant digit, lower the point position. An "E" or "e"
// after a digit brings an exponent of at most two digits. The exponent of
// the result is 64 + point position + exponent; a text whose exponent falls
// outside 1 to 127, like one without a significant digit, gives zero.

namespace {

class TextScan {
 public:
  explicit TextScan(std::string_view text) : text_(text) {}

  bool at_end() const { return next_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[next_]; }
  bool take(char c) {
    if (at_end() || text_[next_] != c) return false;
    ++next_;
    return true;
  }
  void skip_all(char c) {
    while (take(c)) {
    }
  }
  // The value of the next digit, stepped over, or -1 when none follows.
  int take_digit() {
    const char c = peek();
    if (c < '0' || c > '9') return -1;
    ++next_;
    return c - '0';
  }

 private:
  std::string_view text_;
  std::size_t next_ = 0;
};

bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e';
}

// The exponent after its letter: blanks, one optional sign, up to two digits.
int scan_exponent(TextScan& scan) {
  scan.skip_all(' ');
  bool negative = false;
  if (scan.take('-')) {
    negative = true;
  } else {
    scan.take('+');
  }
  int value = 0;
  for (int count = 0; count < 2; ++count) {
    const int digit = scan.take_digit();
    if (digit < 0) break;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// The point position moves at most once per character; it is held within a
// bound far outside the exponent range, so no text is long enough to
// overflow it.
constexpr int kPointLimit = 1 << 20;
void move_point(int& point, int step) {
  if (point > -kPointLimit && point < kPointLimit) point += step;
}

// A text of nothing but digits, at most fourteen, after an optional "-" (a
// counter, a record number): the number the scan reads from it, its digits
// packed as they come. Nothing for any other text.
std::optional<Decimal> plain_whole_number(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > static_cast<std::size_t>(Decimal::kDigits)) {
    return std::nullopt;
  }
  std::uint64_t packed = 0;
  for (const char c : text) {
    const auto digit = static_cast<unsigned char>(c - '0');
    if (digit > 9) return std::nullopt;
    packed = packed << 4 | digit;
  }
  return whole::from_units_digits(packed, negative);
}

}  // namespace

// In five steps:
//   1. Blanks.
//   2. One sign.
//   3. Leading zeros.
//   4. Digits, one point and an exponent (scan_exponent); anything else ends
//      the scan.
//   5. The result, zero without a significant digit or outside the range.
Decimal text_to_decimal(std::string_view text) {
  if (const auto whole = plain_whole_number(text)) return *whole;
  TextScan scan(text);
  bool negative = false;
  int stored = 0;
  int point = 0;
  int exponent_value = 0;
  bool point_seen = false;
  Decimal x;

  // Steps 1 to 3: blanks, one sign, leading zeros.
  scan.skip_all(' ');
  if (scan.take('-')) {
    negative = true;
  } else {
    scan.take('+');
  }
  scan.skip_all('0');

  // Step 4: digits, one point, an exponent; anything else ends the scan.
  while (!scan.at_end()) {
    const int digit = scan.take_digit();
    if (digit >= 0) {
      if (stored < Decimal::kDigits) set_digit(x, ++stored, digit);
      if (!point_seen) move_point(point, +1);
    } else if (scan.peek() == '.') {
      if (point_seen) break;
      scan.take('.');
      point_seen = true;
      if (stored == 0) {
        while (scan.take('0')) move_point(point, -1);
      }
    } else if (is_exponent_letter(scan.peek()) && stored > 0) {
      scan.take(scan.peek());
      exponent_value = scan_exponent(scan);
      break;
    } else {
      break;
    }
  }

  // Step 5: the result.
  if (stored == 0) return kZero;
  const int exponent = Decimal::kExponentBias + point + exponent_value;
  if (exponent < kMinExponent || exponent > kMaxExponent) return kZero;
  x.bytes[0] = static_cast<std::uint8_t>((negative ? Decimal::kSignBit : 0) | exponent);
  return x;
}

// The argument, a temporary, is released when it goes out of scope, after
// the scan.
Decimal text_to_decimal(StrArg s) {
  return text_to_decimal(s.view());
}

// ---------------------------------------------------------------------------
// Decimal to text
// ---------------------------------------------------------------------------
// Plain notation: an optional "-", the digits before the point (with zeros
// for the places beyond the fourteenth digit, "0" when there are none), then
// "." and the fraction digits without trailing zeros. The short form uses it
// up to 55 characters, the size of the library's number buffer; beyond that
// (only magnitudes near the ends of the range) it gives "0.DIGITSE+XX" with
// XX the exponent minus 64, which reads back to the same value.

namespace {

constexpr std::size_t kMaxTextLength = kLongestDecimalText;

// ---------------------------------------------------------------------------
// Whole numbers
// ---------------------------------------------------------------------------
// A record number or a counter is its packed digits made characters, eight
// at a time: the nibbles spread to one byte each, the first digit moved to
// the first byte, '0' added to every byte.

constexpr int kDigitsPerWord = 8;

// Packed digits, the last in bits 3-0, as the characters of the last
// `count` of them (1 to 8), stored at out; 8 bytes from out may be written.
char* put_eight_or_fewer(std::uint32_t packed, int count, char* out) {
  assert(count >= 1 && count <= kDigitsPerWord);
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v = packed;
    v = ((v & 0xFFFF0000u) << 16) | (v & 0x0000FFFFu);
    v = ((v & 0x0000FF000000FF00u) << 8) | (v & 0x000000FF000000FFu);
    v = ((v & 0x00F000F000F000F0u) << 4) | (v & 0x000F000F000F000Fu);
    // Byte k now holds the digit k places before the last; in memory order
    // the first digit comes first, the leading zeros of the word dropped.
    v = __builtin_bswap64(v) + 0x3030303030303030u;
    v >>= 8 * (kDigitsPerWord - count);
    std::memcpy(out, &v, sizeof v);
    return out + count;
  } else {
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) {
      *out++ = static_cast<char>('0' + ((packed >> shift) & 0xF));
    }
    return out;
  }
}

// A whole number's packed digits (the units digit in bits 3-0) and sign as
// text at out; up to 16 bytes from out may be written.
char* put_whole(std::uint64_t digits, bool negative, char* out) {
  if (negative) *out++ = '-';
  const int count = digits == 0 ? 1 : (std::bit_width(digits) + 3) / 4;
  if (count <= kDigitsPerWord)
    return put_eight_or_fewer(static_cast<std::uint32_t>(digits), count, out);
  out = put_eight_or_fewer(static_cast<std::uint32_t>(digits >> 32), count - kDigitsPerWord, out);
  return put_eight_or_fewer(static_cast<std::uint32_t>(digits), kDigitsPerWord, out);
}

// The text built in place: the longest is a sign, "0.", 63 zeros and 14
// digits.
class TextBuffer {
 public:
  void add(char c) { chars_[size_++] = c; }
  void add(std::size_t count, char c) {
    for (; count > 0; --count) add(c);
  }
  void add_digits(const Decimal& x, int first, int last) {
    for (int i = first; i <= last; ++i) add(static_cast<char>('0' + x.digit(i)));
  }
  void add_whole(std::uint64_t digits, bool negative) {
    size_ = static_cast<std::size_t>(put_whole(digits, negative, chars_ + size_) - chars_);
  }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  std::string_view view() const { return {chars_, size_}; }

 private:
  char chars_[96];
  std::size_t size_ = 0;
};

void plain_text(const Decimal& x, TextBuffer& text) {
  if (x.is_zero()) {
    text.add('0');
    return;
  }
  if (x.is_negative()) text.add('-');
  const int whole_places = x.exponent() - Decimal::kExponentBias;
  const int digits = significant_digits(x);
  if (whole_places <= 0) {
    text.add('0');
    text.add('.');
    text.add(static_cast<std::size_t>(-whole_places), '0');
    text.add_digits(x, 1, digits);
    return;
  }
  if (whole_places <= Decimal::kDigits) {
    text.add_digits(x, 1, whole_places);
  } else {
    text.add_digits(x, 1, Decimal::kDigits);
    text.add(static_cast<std::size_t>(whole_places - Decimal::kDigits), '0');
  }
  if (digits > whole_places) {
    text.add('.');
    text.add_digits(x, whole_places + 1, digits);
  }
}

void scientific_text(const Decimal& x, TextBuffer& text) {
  if (x.is_negative()) text.add('-');
  text.add('0');
  text.add('.');
  text.add_digits(x, 1, significant_digits(x));
  const int power = x.exponent() - Decimal::kExponentBias;
  const int magnitude = power < 0 ? -power : power;
  assert(magnitude <= 99);
  text.add('E');
  text.add(power < 0 ? '-' : '+');
  text.add(static_cast<char>('0' + magnitude / 10));
  text.add(static_cast<char>('0' + magnitude % 10));
}

// The short form of a normalised x. A whole number (a record number, a
// counter) is its bare digits, written at once.
void short_text(const Decimal& x, TextBuffer& text) {
  if (const auto digits = whole::units_digits(x)) {
    text.add_whole(*digits, x.is_negative());
    return;
  }
  plain_text(x, text);
  if (text.size() <= kMaxTextLength) return;
  text.clear();
  scientific_text(x, text);
}

}  // namespace

std::string decimal_to_plain_text(Decimal x) {
  TextBuffer text;
  plain_text(decimal_normalise(x), text);
  return std::string(text.view());
}

std::string decimal_to_string(Decimal x) {
  TextBuffer text;
  short_text(decimal_normalise(x), text);
  return std::string(text.view());
}

char* put_decimal_text(Decimal x, char* out) {
  const Decimal normalised = decimal_normalise(x);
  // A whole number takes at most 15 characters and writes at most 17
  // bytes, well within the room the caller gives.
  if (const auto digits = whole::units_digits(normalised)) {
    return put_whole(*digits, normalised.is_negative(), out);
  }
  TextBuffer text;
  short_text(normalised, text);
  assert(text.size() <= kLongestDecimalText);
  std::memcpy(out, text.view().data(), text.size());
  return out + text.size();
}

TempString decimal_to_text(Decimal x) {
  TextBuffer text;
  short_text(decimal_normalise(x), text);
  return make_temp(text.view());
}

}  // namespace krz
