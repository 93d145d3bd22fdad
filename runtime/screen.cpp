// The operator's screen: printing at the cursor through a buffer that is
// written out regularly, and the closing query.
#include "runtime/screen.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string>

#include "values/runtime_error.hpp"

namespace krz {
namespace {

// The running patient number stays current on the screen without a write
// per character.
constexpr auto kFlushInterval = std::chrono::milliseconds(50);

// Standard output as the screen. A screen that cannot take output (a closed
// pipe, a full device) never ends a purge: from the first failed write on,
// the output is dropped.
class StandardOutput {
 public:
  void operator()(std::string_view bytes) {
    while (!lost_ && !bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        lost_ = true;
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  bool lost_ = false;
};

}  // namespace

Screen::Screen() : Screen(StandardOutput()) {}

Screen::Screen(Sink sink)
    : sink_(std::move(sink)), buffer_(kBufferRoom), last_flush_(std::chrono::steady_clock::now()) {}

Screen::~Screen() {
  try {
    flush();
  } catch (...) {
    // Output that cannot be written at the end of a run is lost; a
    // destructor must not throw.
  }
}

// A piece longer than the room left: the buffer grows to hold it with what
// waits, and keeps that size. It goes out whole, as any piece reaching
// kFlushBytes does. An empty piece counts as a piece all the same, towards
// the next clock reading.
void Screen::print_long_or_empty(std::string_view bytes) {
  if (used_ + bytes.size() > buffer_.size()) buffer_.resize(used_ + bytes.size());
  if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  after_piece();
}

void Screen::flush_if_due() {
  pieces_until_clock_ = kPiecesPerClockReading;
  if (std::chrono::steady_clock::now() - last_flush_ >= kFlushInterval) flush();
}

// The bytes count as gone before the sink is called: a sink that throws
// loses them, and the buffer is empty for whatever comes next.
void Screen::flush() {
  last_flush_ = std::chrono::steady_clock::now();
  if (used_ == 0) return;
  const std::string_view out(buffer_.data(), used_);
  used_ = 0;
  sink_(out);
}

void Screen::print_text(const char* text) {
  if (text != nullptr) print_bytes(text);
}

// Letters with an optional "." each. Numbers print in their text form with
// or without the "." (decimal_to_text for "b", the decimal digits for "i"):
// the patient number 1 prints "1" either way.
void Screen::print(std::string_view descriptor, std::initializer_list<OutValue> values) {
  auto value = values.begin();
  for (std::size_t i = 0; i < descriptor.size(); ++i) {
    const char letter = descriptor[i];
    if (letter == '.') continue;
    if (value == values.end()) {
      rt_raise(codes::kRecordLayout,
               "print: descriptor \"" + std::string(descriptor) + "\" for too few values");
    }
    const bool matches = (letter == 's' || letter == 'c')
                             ? (value->kind() == 's' || value->kind() == 'c')
                             : value->kind() == letter;
    if (!matches) {
      rt_raise(codes::kRecordLayout,
               "print: letter \"" + std::string(1, letter) + "\" does not match its value");
    }
    char number[kLongestDecimalText];
    switch (letter) {
      case 'i':
        print_bytes({number, std::to_chars(number, std::end(number), value->integer()).ptr});
        break;
      case 'b':
        print_bytes({number, put_decimal_text(value->decimal(), number)});
        break;
      default:
        print_bytes(value->string());
        break;
    }
    ++value;
  }
  if (value != values.end()) {
    rt_raise(codes::kRecordLayout,
             "print: descriptor \"" + std::string(descriptor) + "\" for too many values");
  }
}

void Screen::print_raw(StrArg s) {
  print_bytes(s.view());
}

void Screen::new_line() {
  print_bytes("\n");
}

// The operator's Enter ends the wait; without a terminal on standard input
// (a batch start, a test) nobody would answer, so there is no wait.
std::int16_t Screen::closing_query() {
  flush();
  if (::isatty(STDIN_FILENO) == 1) {
    int c;
    do {
      c = std::fgetc(stdin);
    } while (c != EOF && c != '\n');
  }
  return 0;
}

}  // namespace krz
