// Whole numbers held exactly in a Decimal: the fast form of the arithmetic on
// record numbers and counters, whose results need no rounding.
#pragma once

#include <array>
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

// Packed decimal digits (at most sixteen, the last in bits 3-0) as a binary
// number, all digits at once: neighbouring digits are combined into bytes,
// bytes into 16-bit lanes and those into 32-bit lanes; no lane overflows
// into the next.
inline std::uint64_t packed_to_binary(std::uint64_t packed) {
  packed = ((packed >> 4) & 0x0F0F0F0F0F0F0F0F) * 10 + (packed & 0x0F0F0F0F0F0F0F0F);
  packed = ((packed >> 8) & 0x00FF00FF00FF00FF) * 100 + (packed & 0x00FF00FF00FF00FF);
  packed = ((packed >> 16) & 0x0000FFFF0000FFFF) * 10000 + (packed & 0x0000FFFF0000FFFF);
  return (packed >> 32) * 100000000 + (packed & 0xFFFFFFFF);
}

// Whether every nibble of a packed word of fourteen digits is a digit (a
// nibble is above 9 when its bit 3 is set together with bit 2 or bit 1).
inline bool all_decimal_digits(std::uint64_t digits) {
  constexpr std::uint64_t kLowBitOfEachDigit = 0x0011111111111111;
  return ((digits >> 3) & ((digits >> 2) | (digits >> 1)) & kLowBitOfEachDigit) == 0;
}

// The digits of x when it is a whole number (no digit after the point),
// packed with the units digit in bits 3-0; nothing otherwise, and nothing for
// a nibble above 9, which only the normalisation reads. Zero is the whole
// number 0. Leading zero digits (a value from outside, not normalised) give
// the same number: the digits before the point are its digits either way.
inline std::optional<std::uint64_t> units_digits(const Decimal& x) {
  if (x.is_zero()) return 0;
  const int integer_digits = x.exponent() - Decimal::kExponentBias;
  if (integer_digits < 1 || integer_digits > Decimal::kDigits) return std::nullopt;
  const std::uint64_t digits = packed_digits(x);
  const int fraction_bits = 4 * (Decimal::kDigits - integer_digits);
  if ((digits & ((std::uint64_t{1} << fraction_bits) - 1)) != 0) return std::nullopt;
  if (!all_decimal_digits(digits)) return std::nullopt;
  return digits >> fraction_bits;
}

// The value of x when it is a whole number; nothing otherwise.
inline std::optional<std::int64_t> value_of(const Decimal& x) {
  const auto digits = units_digits(x);
  if (!digits) return std::nullopt;
  const auto value = static_cast<std::int64_t>(packed_to_binary(*digits));
  return x.is_negative() ? -value : value;
}

// The value of x when it is a whole number in its normalised form (its
// first digit not zero); nothing otherwise, so that a caller that asks for
// no other form (the screen's record number) leaves the rest to the
// arithmetic.
inline std::optional<std::int64_t> normalised_value_of(const Decimal& x) {
  if (!x.is_zero() && (packed_digits(x) >> (4 * (Decimal::kDigits - 1))) == 0) {
    return std::nullopt;
  }
  return value_of(x);
}

// The one normalised Decimal of a magnitude of at most fourteen packed
// digits, the units digit in bits 3-0.
inline Decimal from_units_digits(std::uint64_t digits, bool negative) {
  if (digits == 0) return Decimal{};
  const int count = (std::bit_width(digits) + 3) / 4;
  digits <<= 4 * (Decimal::kDigits - count);  // the first digit to d1
  return from_packed_digits(static_cast<std::uint8_t>((negative ? Decimal::kSignBit : 0) |
                                                      (Decimal::kExponentBias + count)),
                            digits);
}

// Packed decimal sum of two magnitudes of at most fourteen digits each, all
// digits at once: every digit but the top one is added with 6 more, so that
// a digit reaching 10 carries as a binary nibble does; the 6 is taken back
// from each digit that did not carry.
inline std::uint64_t packed_sum(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kSixes = 0x0666666666666666;
  constexpr std::uint64_t kNibbleLowBits = 0x1111111111111110;
  const std::uint64_t biased = a + kSixes;
  const std::uint64_t sum = biased + b;
  const std::uint64_t carries = sum ^ biased ^ b;  // bit 4k: a carry out of digit k - 1
  const std::uint64_t no_carry = ~carries & kNibbleLowBits;
  return sum - ((no_carry >> 2) | (no_carry >> 3));
}

// Packed decimal difference a - b of two magnitudes, a >= b: a digit that
// borrowed holds 16 more than its difference as a binary nibble; 6 is taken
// from it.
inline std::uint64_t packed_difference(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kNibbleLowBits = 0x1111111111111110;
  const std::uint64_t difference = a - b;
  const std::uint64_t borrows = (difference ^ a ^ b) & kNibbleLowBits;
  return difference - ((borrows >> 2) | (borrows >> 3));
}

// The exact sum of two whole numbers (record numbers, counters) when it has
// at most fourteen digits, in its normalised form; nothing otherwise, and for
// anything that is not a whole number.
inline std::optional<Decimal> exact_sum(const Decimal& left, const Decimal& right) {
  const auto a = units_digits(left);
  if (!a) return std::nullopt;
  const auto b = units_digits(right);
  if (!b) return std::nullopt;
  std::uint64_t magnitude;
  bool negative;
  if (left.is_negative() == right.is_negative()) {
    magnitude = packed_sum(*a, *b);
    negative = left.is_negative();
  } else if (*a >= *b) {  // packed magnitudes order as the numbers do
    magnitude = packed_difference(*a, *b);
    negative = left.is_negative();
  } else {
    magnitude = packed_difference(*b, *a);
    negative = right.is_negative();
  }
  if ((magnitude >> (4 * Decimal::kDigits)) != 0) return std::nullopt;  // a fifteenth digit
  return from_units_digits(magnitude, negative);
}

// Two decimal digits packed in a byte, for every number below 100.
inline constexpr auto kPackedPairs = [] {
  std::array<std::uint8_t, 100> pairs{};
  for (int n = 0; n < 100; ++n) pairs[n] = static_cast<std::uint8_t>((n / 10) << 4 | (n % 10));
  return pairs;
}();

// The one normalised Decimal of a whole number of at most fourteen digits.
inline Decimal from_value(std::int64_t value) {
  if (value == 0) return Decimal{};
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  std::uint64_t digits = 0;  // the last digit in bits 3-0
  int shift = 0;
  for (; magnitude >= 100; magnitude /= 100, shift += 8) {
    digits |= std::uint64_t{kPackedPairs[magnitude % 100]} << shift;
  }
  digits |= std::uint64_t{kPackedPairs[magnitude]} << shift;
  return from_units_digits(digits, negative);
}

}  // namespace krz::whole
