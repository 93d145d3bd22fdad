// Whole numbers held exactly in a Decimal: the fast form of the arithmetic on
// record numbers and counters, whose results need no rounding.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "values/decimal.hpp"

namespace krz::whole {

// The largest magnitude fourteen digits hold.
inline constexpr std::int64_t kLimit = 100000000000000;  // 10^14

// The fourteen digits of x as a packed word, d1 in bits 55-52 and d14 in
// bits 3-0.
// Bytes 1 to 7 hold d13 d14 up to d1 d2: on a little-endian machine the
// eight bytes read as one word are that word above byte 0.
inline std::uint64_t packed_digits(const Decimal& x) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, x.bytes.data(), sizeof word);
    return word >> 8;
  } else {
    std::uint64_t w = 0;
    for (int byte = 7; byte >= 1; --byte) w = (w << 8) | x.bytes[byte];
    return w;
  }
}

// The Decimal of byte 0 and a packed word of fourteen digits.
inline Decimal from_packed_digits(std::uint8_t sign_exponent, std::uint64_t digits) {
  Decimal x;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t word = (digits << 8) | sign_exponent;
    std::memcpy(x.bytes.data(), &word, sizeof word);
  } else {
    x.bytes[0] = sign_exponent;
    for (int byte = 1; byte <= 7; ++byte, digits >>= 8) {
      x.bytes[byte] = static_cast<std::uint8_t>(digits & 0xFF);
    }
  }
  return x;
}

// The value of a normalised x when it is a whole number (no digit after the
// point); nothing otherwise. Zero is the whole number 0.
inline std::optional<std::int64_t> value_of(const Decimal& x) {
  if (x.is_zero()) return 0;
  const int integer_digits = x.exponent() - Decimal::kExponentBias;
  if (integer_digits < 1 || integer_digits > Decimal::kDigits) return std::nullopt;
  const std::uint64_t digits = packed_digits(x);
  const int fraction_bits = 4 * (Decimal::kDigits - integer_digits);
  if ((digits & ((std::uint64_t{1} << fraction_bits) - 1)) != 0) return std::nullopt;
  std::int64_t value = 0;
  for (int shift = 4 * Decimal::kDigits - 4; shift >= fraction_bits; shift -= 4) {
    value = value * 10 + static_cast<std::int64_t>((digits >> shift) & 0xF);
  }
  return x.is_negative() ? -value : value;
}

// The one normalised Decimal of a whole number of at most fourteen digits.
inline Decimal from_value(std::int64_t value) {
  if (value == 0) return Decimal{};
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  std::uint64_t digits = 0;  // the last digit in bits 3-0
  int count = 0;
  for (; magnitude != 0; magnitude /= 10, ++count) digits |= (magnitude % 10) << (4 * count);
  digits <<= 4 * (Decimal::kDigits - count);  // the first digit to d1
  return from_packed_digits(static_cast<std::uint8_t>((negative ? Decimal::kSignBit : 0) |
                                                      (Decimal::kExponentBias + count)),
                            digits);
}

}  // namespace krz::whole
