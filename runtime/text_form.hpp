// The text form of sequential files: one line per write, values separated by
// commas, strings in double quotes; shared by the channels and the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/record_slot.hpp"

namespace krz {

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
// A line holds the values of one write:   "010192",30
//   string   in double quotes, an inner quote doubled; any other byte, a line
//            break included, stands as it is
//   integer  its decimal digits, "-" before a negative one
//   Decimal  its text form (decimal_to_text)
// Values are separated by a comma; the line ends in "\n".
void append_text_line(std::string& out, std::span<const SlotValue> values);

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------
// A reader takes the values one by one across lines: line breaks and commas
// both separate values. Spaces and tabs around a value and a carriage return
// before a line break are ignored, and the last line may lack its line break,
// so a file edited by hand reads as well as one written here. An unquoted
// value runs to the next comma or line break.

struct TextToken {
  bool quoted = false;
  std::string text;  // a quoted value without its quotes, inner quotes undoubled
};

struct TextScan {
  enum class Status {
    kValue,      // token holds the next value
    kEnd,        // no value is left
    kNeedMore,   // the text given ends inside a value: give more text
    kMalformed,  // problem says what is wrong
  };
  Status status = Status::kEnd;
  TextToken token;
  std::size_t consumed = 0;   // bytes of the text taken, separator included
  std::size_t value_end = 0;  // bytes up to the end of the value, before its separator
  bool ended_line = false;    // the separator taken was a line break
  std::string problem;
};

// Scans the next value at the start of text. final says that no text follows
// (the end of the file lies at the end of text).
TextScan scan_text_value(std::string_view text, bool final);

// A number in the text form: an optional sign, digits with an optional point
// (at least one digit), an optional exponent "E" with sign and one or two
// digits; blanks around it are allowed. The value, or nothing when the text
// is not a number or names one beyond the range of a Decimal.
std::optional<Decimal> parse_text_number(std::string_view text);

}  // namespace krz
