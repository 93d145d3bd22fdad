// The operator's screen: printing at the cursor through a buffer that is
// written out regularly, and the closing query.
#include "runtime/screen.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "values/runtime_error.hpp"

namespace krz {
namespace {

// The buffer goes out when it holds this much, or when this long has passed
// since the last write-out: the running patient number stays current on the
// screen without a write per character. The time is looked at only when
// something is printed (there are no timers).
constexpr std::size_t kFlushBytes = 4096;
constexpr auto kFlushInterval = std::chrono::milliseconds(50);
constexpr int kEmitsPerClockReading = 32;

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

Screen::Screen(Sink sink) : sink_(std::move(sink)), last_flush_(std::chrono::steady_clock::now()) {}

Screen::~Screen() {
  try {
    flush();
  } catch (...) {
    // Output that cannot be written at the end of a run is lost; a
    // destructor must not throw.
  }
}

// The clock is read once every few pieces of output: a patient number is a
// few bytes, and reading the clock for each costs more than printing it.
void Screen::emit(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushBytes) {
    flush();
  } else if (++emits_since_clock_ >= kEmitsPerClockReading) {
    emits_since_clock_ = 0;
    if (std::chrono::steady_clock::now() - last_flush_ >= kFlushInterval) flush();
  }
}

void Screen::flush() {
  last_flush_ = std::chrono::steady_clock::now();
  if (buffer_.empty()) return;
  std::string out;
  out.swap(buffer_);
  sink_(out);
}

void Screen::print_text(const char* text) {
  if (text != nullptr) emit(text);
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
        emit({number, std::to_chars(number, std::end(number), value->integer()).ptr});
        break;
      case 'b':
        emit({number, put_decimal_text(value->decimal(), number)});
        break;
      default:
        emit(value->string());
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
  emit(s.view());
}

void Screen::print_bytes(std::string_view bytes) {
  emit(bytes);
}

void Screen::new_line() {
  emit("\n");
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
