// A line of plain fields: the quick reading of a sequential file's line as
// the writer writes POINTER's, beside the general scan of text_form.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "values/decimal.hpp"

namespace krz {

// The most values one read takes at once; a longer read is scanned value by
// value.
inline constexpr std::size_t kMostPlainFields = 8;

// One field of a plain line, converted as its letter asks.
struct PlainField {
  std::string_view text;     // "s": the characters between the quotes
  Decimal number{};          // "b"
  std::int64_t whole = 0;    // "b": the same number as a binary one
  std::int16_t integer = 0;  // "i"
};

// The fields of one read of the descriptor's letters ("s", "i", "b") at the
// start of text, when they stand there as the writer writes them: all on
// one line, each followed by a comma and the last by the line break,
// nothing else between them, no blank, no carriage return;
//   "s"       a double quote, characters that are neither a double quote nor
//             a line break (a string of at most StringValue::kMaxLength), a
//             double quote
//   "i", "b"  an optional "-" and 1 to 14 digits, a "-0" included; for "i"
//             a value in the 16-bit range
// Returns the bytes the line takes, line break included, with fields filled
// in; 0 when the text at its start is anything else, or a letter is none of
// the three (then the general scan reads it, and says what is wrong with
// it). A plain line reads exactly as the general scan reads it: the same
// texts, the same numbers.
std::size_t take_plain_line(std::string_view text, std::string_view descriptor,
                            std::span<PlainField, kMostPlainFields> fields);

}  // namespace krz
