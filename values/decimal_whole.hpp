// Whole numbers held exactly in a Decimal: the fast form of the arithmetic on
// record numbers and counters, whose results need no rounding.
#pragma once

#include <cstdint>
#include <optional>

#include "values/decimal.hpp"

namespace krz::whole {

// The largest magnitude fourteen digits hold.
inline constexpr std::int64_t kLimit = 100000000000000;  // 10^14

// The value of a normalised x when it is a whole number (no digit after the
// point); nothing otherwise. Zero is the whole number 0.
inline std::optional<std::int64_t> value_of(const Decimal& x) {
  if (x.is_zero()) return 0;
  const int integer_digits = x.exponent() - Decimal::kExponentBias;
  if (integer_digits < 1 || integer_digits > Decimal::kDigits) return std::nullopt;
  std::int64_t value = 0;
  for (int i = 1; i <= Decimal::kDigits; ++i) {
    const int digit = x.digit(i);
    if (i > integer_digits) {
      if (digit != 0) return std::nullopt;
    } else {
      value = value * 10 + digit;
    }
  }
  return x.is_negative() ? -value : value;
}

// The one normalised Decimal of a whole number of at most fourteen digits.
inline Decimal from_value(std::int64_t value) {
  Decimal x;
  if (value == 0) return x;
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  int digits[Decimal::kDigits] = {};
  int count = 0;
  for (std::uint64_t m = magnitude; m != 0; m /= 10) ++count;
  for (int i = count - 1; i >= 0; --i, magnitude /= 10)
    digits[i] = static_cast<int>(magnitude % 10);
  x.bytes[0] = static_cast<std::uint8_t>((negative ? Decimal::kSignBit : 0) |
                                         (Decimal::kExponentBias + count));
  for (int i = 0; i < Decimal::kDigits; i += 2) {
    x.bytes[7 - i / 2] = static_cast<std::uint8_t>((digits[i] << 4) | digits[i + 1]);
  }
  return x;
}

}  // namespace krz::whole
