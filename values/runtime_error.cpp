// Run-time errors: code texts, the source line register and raising.
#include "values/runtime_error.hpp"

namespace krz {

std::string error_code_letters(ErrorCode code) {
  // The braces pick the initializer-list constructor, so the result is two characters long even if
  // a byte is zero: 0x445A gives 0x44 'D', then 0x5A 'Z'.
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

std::string error_code_text(ErrorCode code) {
  switch (code) {
    case codes::kStringTooLong:
      return "string too long";
    case codes::kRenameRefused:
      return "file rename refused";
    case codes::kArrayBounds:
      return "array index out of bounds";
    case codes::kOutOfMemory:
      return "out of memory";
    case codes::kCommonArea:
      return "common area does not match";
    case codes::kOverflow:
      return "overflow";
    case codes::kDivideByZero:
      return "division by zero";
    case codes::kChannel:
      return "bad channel";
    case codes::kFileOpen:
      return "file cannot be opened";
    case codes::kFileIo:
      return "file input/output failed";
    case codes::kRecordRange:
      return "record number out of range";
    case codes::kRecordLayout:
      return "record does not match its layout";
    case codes::kEndOfData:
      return "end of data";
    case codes::kChainFailed:
      return "program cannot be started";
    case codes::kOtherFailure:
      return "failure";
    // A code without a case still yields a usable text: error_code('Q', 'Q') gives "run-time error
    // QQ".
    default:
      return "run-time error " + error_code_letters(code);
  }
}

// Reads the register of the constructing thread, so later set_source_line calls leave this error's
// line unchanged.
RuntimeError::RuntimeError(ErrorCode code, const std::string& text)
    : RuntimeError(code, text, source_line_register()) {}

// what() carries the letters as a prefix, as in "OF: overflow", while text() returns the text
// without them.
RuntimeError::RuntimeError(ErrorCode code, const std::string& text, std::int16_t line)
    : std::runtime_error(error_code_letters(code) + ": " + text),
      code_(code),
      text_(text),
      line_(line) {}

void rt_raise(ErrorCode code) {
  throw RuntimeError(code, error_code_text(code));
}

// The given text replaces only the standard wording; code() and the prefix in what() still
// identify the error.
void rt_raise(ErrorCode code, const std::string& text) {
  throw RuntimeError(code, text);
}

}  // namespace krz
