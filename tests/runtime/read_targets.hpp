// The variables a read fills, one of each kind for each value of its
// descriptor, for tests that read the same record or line two ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/values_io.hpp"
#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz::testing {

template <std::size_t N>
struct ReadTargets {
  std::array<StringVar, N> strings;
  std::array<std::int16_t, N> integers{};
  std::array<Decimal, N> numbers{};

  // The variable of the value at i for the descriptor's letter.
  InValue target(char letter, std::size_t i) {
    if (letter == 's') return strings[i];
    if (letter == 'i') return integers[i];
    return numbers[i];
  }
};

}  // namespace krz::testing
