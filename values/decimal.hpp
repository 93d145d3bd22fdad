// Decimal numbers: 8-byte packed-BCD floating decimals with 14 digits, their
// arithmetic, comparisons and conversions to integers and text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "values/string_value.hpp"

namespace krz {

// Layout (the same bytes stand in the data files' "b" fields):
//   byte 0       bit 7: sign (1 = negative); bits 6-0: exponent e
//   bytes 7..1   digits d1 d2 | d3 d4 | ... | d13 d14, high nibble first
// Value: 0.d1d2...d14 x 10^(e - 64). Byte 0 equal to 0 means zero, whatever
// bytes 1 to 7 hold. Every non-zero result of an operation is normalised
// (d1 != 0, e from 1 to 127); zero results are eight 0 bytes.
struct Decimal {
  static constexpr std::size_t kSignExponentByte = 0;
  static constexpr std::uint8_t kSignBit = 0x80;
  static constexpr std::uint8_t kExponentMask = 0x7F;
  static constexpr int kExponentBias = 64;
  static constexpr int kDigits = 14;

  std::array<std::uint8_t, 8> bytes{};

  bool is_zero() const { return bytes[kSignExponentByte] == 0; }
  bool is_negative() const { return (bytes[kSignExponentByte] & kSignBit) != 0; }
  int exponent() const { return bytes[kSignExponentByte] & kExponentMask; }
  // Digit i (1 = most significant, 14 = least).
  int digit(int i) const {
    std::uint8_t b = bytes[8 - (i + 1) / 2];
    return (i % 2 == 1) ? (b >> 4) : (b & 0x0F);
  }

  // Byte-for-byte identity (not numeric equality: see decimal_equal).
  friend bool operator==(const Decimal&, const Decimal&) = default;
};
static_assert(sizeof(Decimal) == 8);
static_assert(std::is_trivially_copyable_v<Decimal>);

// A truth value: -1 (all bits set) for true, 0 for false.
using Truth = std::int16_t;
inline constexpr Truth kTrue = -1;
inline constexpr Truth kFalse = 0;

// The normalised form of a value read from outside (a nibble above 9 reads
// as 9, leading zero digits are shifted out, nothing left is zero); a
// normalised value is returned unchanged. Arithmetic applies it to operands.
Decimal decimal_normalise(Decimal x);

// Arithmetic ("OF" on overflow, "DZ" on a zero divisor; underflow gives zero).
Decimal decimal_add(Decimal left, Decimal right);
Decimal decimal_subtract(Decimal left, Decimal right);
Decimal decimal_divide(Decimal left, Decimal right);

// Relations. decimal_compare: -1, 0 or 1 as left is below, equal to or above
// right, bytewise on normalised values.
int decimal_compare(Decimal left, Decimal right);
Truth decimal_less(Decimal left, Decimal right);
Truth decimal_equal(Decimal left, Decimal right);
Truth decimal_less_equal(Decimal left, Decimal right);

// Conversions.
Decimal decimal_from_integer(std::int16_t n);
Decimal decimal_integer_part(Decimal x);
// Rounded half away from zero.
std::int32_t decimal_to_long(Decimal x);
// The value of the number at the start of s; consumes s when it is a temporary.
Decimal text_to_decimal(StrArg s);
Decimal text_to_decimal(std::string_view text);
// The text form: whole numbers are their bare digits ("42"); every text reads
// back through text_to_decimal to the same value. A new temporary.
TempString decimal_to_text(Decimal x);
std::string decimal_to_string(Decimal x);
// The same text written at out, without a block or a string of its own, in
// at most kLongestDecimalText characters; returns the end of what it wrote.
inline constexpr std::size_t kLongestDecimalText = 55;
char* put_decimal_text(Decimal x, char* out);
// Plain decimal notation without exponent: optional "-", digits, optional "."
// and fraction digits without trailing zeros; zero is "0".
std::string decimal_to_plain_text(Decimal x);

}  // namespace krz
