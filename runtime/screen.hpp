// The operator's screen: text printed at the cursor, raw terminal sequences,
// the closing query. Output is buffered and written out regularly.
#pragma once

#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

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
  // The running patient number is shown for every patient: a piece that
  // fits the buffer is put in place here, without a call.
  void print_bytes(std::string_view bytes) {
    // Longer than the room left, or empty (its bytes may be no pointer at
    // all): the other way, in the same one comparison.
    if (bytes.size() - 1 >= buffer_.size() - used_) {
      print_long_or_empty(bytes);
      return;
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    after_piece();
  }
  // A piece of at most kShortPiece bytes at the start of kShortPiece bytes
  // that may all be read: the whole block is put in place in one move of a
  // fixed size, and what lies beyond the piece is overwritten by the next.
  static constexpr std::size_t kShortPiece = 32;
  void print_short(const char* block, std::size_t size) {
    assert(size <= kShortPiece && used_ < kFlushBytes);
    std::memcpy(buffer_.data() + used_, block, kShortPiece);
    used_ += size;
    after_piece();
  }
  void new_line();  // rt_new_line
  // rt_closing_query: waits for the operator's Enter when standard input is a
  // terminal, returns at once otherwise.
  std::int16_t closing_query();
  // Writes out everything buffered.
  void flush();

 private:
  // The buffer goes out when it holds this much, or when kFlushInterval has
  // passed since the last write-out, which is looked at once every
  // kPiecesPerClockReading pieces: a patient number is a few bytes, and
  // reading the clock for each costs more than printing it. There are no
  // timers: the time is looked at only when something is printed.
  static constexpr std::size_t kFlushBytes = 4096;
  static constexpr int kPiecesPerClockReading = 32;
  // Less than kFlushBytes wait between pieces: there is always room for a
  // short piece's block.
  static constexpr std::size_t kBufferRoom = 2 * kFlushBytes;
  static_assert(kBufferRoom >= kFlushBytes + kShortPiece);

  void after_piece() {
    if (used_ >= kFlushBytes) {
      flush();
    } else if (--pieces_until_clock_ == 0) {
      flush_if_due();
    }
  }
  void print_long_or_empty(std::string_view bytes);
  void flush_if_due();

  Sink sink_;
  // Its size is its capacity, kept across write-outs; used_ bytes of it
  // wait to go out.
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::chrono::steady_clock::time_point last_flush_;
  int pieces_until_clock_ = kPiecesPerClockReading;
};

}  // namespace krz
