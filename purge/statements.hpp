// The small pieces every routine of the purge run is written with: the
// source line of a numbered statement, text comparison, the number 1.
#pragma once

#include <cstdint>
#include <utility>

#include "values/decimal.hpp"
#include "values/runtime_error.hpp"
#include "values/string_value.hpp"

namespace krz::statements {

// Stores the number of the statement about to run in the source line register.
inline void line(std::int16_t number) {
  set_source_line(number);
}

// Whether two texts are equal, as whole strings.
// rt_str_eq's comparison, made here: a temporary among them is released
// when its argument ends, as rt_str_eq releases it.
inline bool same(StrArg a, StrArg b) {
  return a.view() == b.view();
}

// The same comparisons of a part of a string (rt_left, rt_right, rt_mid of
// it), without building the part.
inline bool same_left(const StringVar& s, int n, StrArg b) {
  return left_view(s.view(), n) == b.view();
}
inline bool same_right(const StringVar& s, int n, StrArg b) {
  return right_view(s.view(), n) == b.view();
}
inline bool same_mid(const StringVar& s, int start, int length, StrArg b) {
  return mid_view(s.view(), start, length) == b.view();
}

// The program's constant 1, made once: every patient adds it to or takes it
// from the record number several times.
inline Decimal one() {
  static const Decimal value = decimal_from_integer(1);
  return value;
}

// A record number computed as a Decimal, as the channel operations take it.
inline std::int32_t record_number(Decimal number) {
  return decimal_to_long(number);
}

}  // namespace krz::statements
