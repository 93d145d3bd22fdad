// A file written under a temporary name beside its final one and put in
// place by a rename only once it is complete, so a failed command leaves the
// file that stood there before untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/descriptor.hpp"
#include "signal_cleanup.hpp"

namespace krzdata {

class Backup;

class ReplacingFile {
 public:
  static constexpr std::size_t kBufferBytes = 1 << 20;

  // Creates the temporary file, never through a link, with the permissions
  // of the file at path; ToolError when it cannot (or cannot give them).
  explicit ReplacingFile(std::string path);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Without commit() the temporary file is removed and nothing is replaced.
  ~ReplacingFile();

  // Bytes at an offset; writes that follow one another are gathered into
  // one system call. Bytes never written read as zero.
  void write_at(std::uint64_t offset, std::string_view bytes);
  void append(std::string_view bytes) { write_at(end_of_buffer(), bytes); }
  // Makes the file at least this long (the rest zero bytes).
  void extend_to(std::uint64_t size);
  // Writes out and puts the file in place of the final one durably
  // (krz::replace_durably), the old one first kept in the backup when one is
  // given; ToolError naming the step that failed.
  void commit(Backup* backup = nullptr);

  const std::string& path() const { return path_; }

 private:
  std::uint64_t end_of_buffer() const { return buffer_offset_ + buffer_.size(); }
  void flush();
  [[noreturn]] void fail(const char* step, int error) const;

  std::string path_;
  std::string temporary_;
  // The new bytes are patient data until they are in place: a signal that
  // ends the command removes them.
  std::optional<RemovedOnSignal> removed_on_signal_;
  krz::Descriptor file_;
  std::string buffer_;
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace krzdata
