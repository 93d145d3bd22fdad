// Test helper: asserts that a call raises the run-time error of a code with a
// text that holds the given parts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "values/runtime_error.hpp"

namespace krz::testing {

template <class Call>
void expect_error(Call&& call, ErrorCode code, std::initializer_list<std::string_view> parts) {
  try {
    call();
    ADD_FAILURE() << "no run-time error, expected " << error_code_letters(code);
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error_code_letters(error.code()), error_code_letters(code)) << error.text();
    for (std::string_view part : parts) {
      EXPECT_NE(error.text().find(part), std::string::npos)
          << "\"" << part << "\" not in \"" << error.text() << "\"";
    }
  }
}

}  // namespace krz::testing
