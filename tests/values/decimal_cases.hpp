// The values of the decimal tests' tables: raw bytes or number texts, and the
// bytes of a result written back as hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "values/decimal.hpp"

namespace krz {

// "#" and sixteen hex digits are the bytes 0 to 7 as they stand; anything
// else is a number text read by text_to_decimal.
inline Decimal case_value(std::string_view word) {
  if (word.empty() || word[0] != '#') return text_to_decimal(word);
  Decimal x;
  EXPECT_EQ(word.size(), 17u) << word;
  for (int i = 0; i < 8 && 2 * i + 2 < static_cast<int>(word.size()); ++i) {
    x.bytes[i] =
        static_cast<std::uint8_t>(std::stoul(std::string(word.substr(1 + 2 * i, 2)), nullptr, 16));
  }
  return x;
}

// The bytes of x as "#" and sixteen hex digits.
inline std::string hex(const Decimal& x) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "#";
  for (std::uint8_t b : x.bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

}  // namespace krz
