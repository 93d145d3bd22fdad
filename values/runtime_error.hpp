// Run-time errors: the one error type of the system, the two-letter codes of
// the layers up to program linkage and the source line register that every
// error report carries.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace krz {

// A code word holds the first letter of the two-letter code in its high byte
// and the second in its low byte: "OF" is 0x4F46.
using ErrorCode = std::uint16_t;

constexpr ErrorCode error_code(char first, char second) {
  return static_cast<ErrorCode>((static_cast<unsigned char>(first) << 8) |
                                static_cast<unsigned char>(second));
}

namespace codes {
// Raised by the value layer and the common-area loader.
inline constexpr ErrorCode kStringTooLong = error_code('S', 'L');
inline constexpr ErrorCode kRenameRefused = error_code('F', 'R');
inline constexpr ErrorCode kArrayBounds = error_code('A', 'B');
inline constexpr ErrorCode kOutOfMemory = error_code('O', 'M');
inline constexpr ErrorCode kCommonArea = error_code('C', 'C');
inline constexpr ErrorCode kOverflow = error_code('O', 'F');
inline constexpr ErrorCode kDivideByZero = error_code('D', 'Z');
// Raised by the channel, screen and program-control library.
inline constexpr ErrorCode kChannel = error_code('C', 'N');   // bad, open or closed channel
inline constexpr ErrorCode kFileOpen = error_code('F', 'O');  // file cannot be opened
inline constexpr ErrorCode kFileIo = error_code('I', 'O');    // read, write, flush, delete failed
inline constexpr ErrorCode kRecordRange = error_code('R', 'N');  // record beyond the end of file
inline constexpr ErrorCode kRecordLayout =
    error_code('R', 'L');                                      // values do not fit or do not match
inline constexpr ErrorCode kEndOfData = error_code('E', 'D');  // sequential file has no more values
inline constexpr ErrorCode kChainFailed = error_code('C', 'P');  // next program cannot be started
// Raised by the general trap for a failure that came as no run-time error.
inline constexpr ErrorCode kOtherFailure = error_code('X', 'F');
}  // namespace codes

// The standard English text of a code ("overflow"), or a generic text for a
// code that has none of its own.
std::string error_code_text(ErrorCode code);

// The two letters of a code word as text.
std::string error_code_letters(ErrorCode code);

// The source line register: the number of the statement being executed,
// stored by the program before each numbered statement. An error records the
// register's value when it is raised. Defined here, so that storing it
// before nearly every statement of every patient is a store and no call.
inline std::int16_t& source_line_register() {
  static thread_local std::int16_t line = 0;
  return line;
}
inline void set_source_line(std::int16_t line) {
  source_line_register() = line;
}

// The run-time error: code word, text and source line at the moment of raising.
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(ErrorCode code, const std::string& text);
  RuntimeError(ErrorCode code, const std::string& text, std::int16_t line);

  ErrorCode code() const noexcept { return code_; }
  const std::string& text() const noexcept { return text_; }
  std::int16_t line() const noexcept { return line_; }

 private:
  ErrorCode code_;
  std::string text_;
  std::int16_t line_;
};

// Raises the run-time error with the code's standard text; never returns.
[[noreturn]] void rt_raise(ErrorCode code);
// Raises a run-time error with a text of its own ("cannot open PMAS: ...").
[[noreturn]] void rt_raise(ErrorCode code, const std::string& text);

}  // namespace krz
