// Zero-padded decimal digits, made without the formatting machinery of
// printf, which the generator would otherwise spend most of its time in.
#pragma once

#include <cstdint>
#include <string>

namespace krzdata {

// At least width digits, zeros in front.
inline void append_digits(std::string& out, std::uint32_t value, int width) {
  char reversed[16];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) reversed[n++] = '0';
  while (n > 0) out += reversed[--n];
}

inline std::string digits(std::uint32_t value, int width) {
  std::string out;
  append_digits(out, value, width);
  return out;
}

}  // namespace krzdata
