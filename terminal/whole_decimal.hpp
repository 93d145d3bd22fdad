// A decimal that holds a whole number of at most 14 digits (a record
// number, a counter), read as an integer without the decimal arithmetic.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "values/decimal.hpp"

namespace krz {

// The whole number a normalised decimal holds; nothing for a fraction, a
// power beyond 14 digits or bytes that are not in normalised form, which
// the decimal arithmetic must read.
// The digits stand in bytes 7 down to 1, the first digit in the high nibble
// of byte 7: as one little-endian word they read from its top nibble down,
// the number's n digits above 14 - n zero ones and the sign-exponent byte.
inline std::optional<std::int64_t> whole_decimal(const Decimal& x) {
  if (x.is_zero()) return 0;
  const int digits = x.exponent() - Decimal::kExponentBias;
  if (digits < 1 || digits > Decimal::kDigits) return std::nullopt;
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, x.bytes.data(), sizeof word);
    word >>= 8;
  } else {
    for (int i = 7; i >= 1; --i) word = (word << 8) | x.bytes[static_cast<std::size_t>(i)];
  }
  // word now holds the 14 digits, d1 in its top nibble (bits 52 to 55).
  const int fraction_bits = 4 * (Decimal::kDigits - digits);
  if (fraction_bits > 0 && (word & ((std::uint64_t{1} << fraction_bits) - 1)) != 0) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (int shift = 4 * (Decimal::kDigits - 1); shift >= fraction_bits; shift -= 4) {
    const auto d = static_cast<std::int64_t>((word >> shift) & 0x0F);
    if (d > 9) return std::nullopt;
    value = value * 10 + d;
  }
  if ((word >> (4 * (Decimal::kDigits - 1))) == 0) return std::nullopt;  // not normalised
  return x.is_negative() ? -value : value;
}

}  // namespace krz
