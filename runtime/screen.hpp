// The operator's screen: text printed at the cursor, raw terminal sequences,
// the closing query. Output is buffered and written out regularly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/values_io.hpp"

namespace krz {

class Screen {
 public:
  // Where the bytes go; the default writes to standard output.
  using Sink = std::function<void(std::string_view)>;
  Screen();
  explicit Screen(Sink sink);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen();

  void print_text(const char* text);  // rt_print_text
  // rt_print: "s" string, "c" text, "i" integer, "b" Decimal; a trailing "."
  // after a letter ("b.") prints the number as its bare digits.
  void print(std::string_view descriptor, std::initializer_list<OutValue> values);
  void print_raw(StrArg s);  // rt_print_raw
  void print_bytes(std::string_view bytes);
  void new_line();  // rt_new_line
  // rt_closing_query: waits for the operator's Enter when standard input is a
  // terminal, returns at once otherwise.
  std::int16_t closing_query();
  // Writes out everything buffered.
  void flush();

 private:
  void emit(std::string_view bytes);
  Sink sink_;
  std::string buffer_;
  std::chrono::steady_clock::time_point last_flush_;
  int emits_since_clock_ = 0;
};

}  // namespace krz
