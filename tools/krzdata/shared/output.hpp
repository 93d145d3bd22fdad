// Standard output for long listings: lines gathered in a buffer and written
// in large pieces, with a write failure (a full disk, a closed pipe) reported.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tool_error.hpp"

namespace krzdata {

class Output {
 public:
  static constexpr std::size_t kBufferBytes = 1 << 20;

  explicit Output(std::FILE* stream = stdout) : stream_(stream) { buffer_.reserve(kBufferBytes); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void line(std::string_view text) {
    buffer_ += text;
    buffer_ += '\n';
    if (buffer_.size() >= kBufferBytes) flush();
  }
  // ToolError when the stream refused the bytes.
  void flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size()) {
      throw ToolError("cannot write standard output");
    }
    buffer_.clear();
    if (std::fflush(stream_) != 0) throw ToolError("cannot write standard output");
  }

 private:
  std::FILE* stream_;
  std::string buffer_;
};

}  // namespace krzdata
