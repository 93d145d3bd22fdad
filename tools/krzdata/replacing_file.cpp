// Whole-file replacement through a temporary file and a durable rename.
#include "replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backup.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/system_calls.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

// The permissions a newly created file gets under the process's umask.
mode_t new_file_mode() {
  // umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// The temporary file stands beside the target, its name the target's path plus a suffix, so the
// rename in commit stays within one directory. mkostemp overwrites the X's in place, which is why
// the name is built in a writable, null-terminated vector.
ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {
  std::vector<char> name(path_.begin(), path_.end());
  const std::string suffix = ".krzdata-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  file_ = krz::Descriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (!file_.is_open()) fail("create a temporary file", errno);
  temporary_ = name.data();
  // mkostemp creates the file for its owner alone; the replacement should have the mode of an
  // ordinarily created file.
  if (::fchmod(file_.get(), new_file_mode()) != 0) fail("set permissions", errno);
  buffer_.reserve(kBufferBytes);
}

ReplacingFile::~ReplacingFile() {
  file_ = krz::Descriptor();  // closed before its file goes
  if (!committed_ && !temporary_.empty()) krz::system_calls().unlink(temporary_.c_str());
}

void ReplacingFile::fail(const char* step, int error) const {
  throw ToolError("cannot write " + path_ + ": " + step + ": " + krz::failure_reason(error));
}

// The buffer holds one unbroken run of bytes that starts at buffer_offset_. A piece that does not
// continue the run, or would overfill it, sends the run to the file first and starts a new one at
// offset.
void ReplacingFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (offset != end_of_buffer() || buffer_.size() + bytes.size() > kBufferBytes) {
    flush();
    buffer_offset_ = offset;
  }
  // A piece this large has made the test above true, so the buffer is already empty and assign
  // drops nothing unwritten.
  if (bytes.size() > kBufferBytes) {
    buffer_.assign(bytes);
    flush();
    buffer_offset_ = offset + bytes.size();
    return;
  }
  buffer_ += bytes;
  // Bytes still in the buffer count towards size_, so extend_to compares with the length as the
  // caller sees it.
  size_ = std::max(size_, end_of_buffer());
}

void ReplacingFile::flush() {
  if (!file_.write_at(static_cast<std::int64_t>(buffer_offset_), buffer_.data(), buffer_.size())) {
    fail("write", errno);
  }
  size_ = std::max(size_, buffer_offset_ + buffer_.size());
  buffer_offset_ += buffer_.size();
  buffer_.clear();
}

void ReplacingFile::extend_to(std::uint64_t size) {
  if (size <= size_) return;
  flush();
  if (!file_.truncate(static_cast<std::int64_t>(size))) fail("extend", errno);
  size_ = size;
}

// The backup is taken while path_ still names the old file. The descriptor then moves into the
// handle, so nothing can be written through this object afterwards.
void ReplacingFile::commit(Backup* backup) {
  flush();
  if (backup != nullptr) backup->keep(path_);
  krz::FileHandle temporary(temporary_, std::move(file_));
  try {
    krz::replace_durably(temporary, path_);
  } catch (const krz::RuntimeError& error) {
    throw ToolError("cannot write " + path_ + ": " + error.text());
  }
  // Reached only when the replacement succeeded; after a throw the flag stays false and the
  // destructor removes the temporary file.
  committed_ = true;
}

}  // namespace krzdata
