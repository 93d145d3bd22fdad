// Whole-file replacement through a temporary file and a durable rename.
#include "replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backup.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/station_file_open.hpp"
#include "runtime/system_calls.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {

// The temporary name is the process's own, so two commands never share one;
// what a command that died left under it is removed by the creation. It is
// registered before the file is made, so no signal finds the file made and
// not yet registered. The new file keeps the permissions of the one it
// replaces; a file where none stood is created as any new file is.
ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {
  const std::string temporary = path_ + ".krzdata-" + std::to_string(::getpid());
  removed_on_signal_.emplace(temporary);
  try {
    const auto replaced = krz::permissions_if_any(path_);
    file_ = krz::create_work_file(temporary, O_RDWR | O_CLOEXEC, replaced ? 0600 : 0666);
    if (!file_.is_open()) {
      throw ToolError("cannot write " + path_ + ": create " + temporary + ": " +
                      krz::failure_reason(errno));
    }
    temporary_ = temporary;
    if (replaced) {
      krz::give_permissions(file_, temporary_, *replaced, krz::file_display_name(path_));
    }
  } catch (const krz::RuntimeError& error) {
    file_ = krz::Descriptor();
    krz::system_calls().unlink(temporary_.c_str());
    throw ToolError("cannot write " + path_ + ": " + error.text());
  }
  buffer_.reserve(kBufferBytes);
}

ReplacingFile::~ReplacingFile() {
  file_ = krz::Descriptor();  // closed before its file goes
  if (!committed_ && !temporary_.empty()) krz::system_calls().unlink(temporary_.c_str());
}

void ReplacingFile::fail(const char* step, int error) const {
  throw ToolError("cannot write " + path_ + ": " + step + ": " + krz::failure_reason(error));
}

void ReplacingFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (offset != end_of_buffer() || buffer_.size() + bytes.size() > kBufferBytes) {
    flush();
    buffer_offset_ = offset;
  }
  if (bytes.size() > kBufferBytes) {
    buffer_.assign(bytes);
    flush();
    buffer_offset_ = offset + bytes.size();
    return;
  }
  buffer_ += bytes;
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

void ReplacingFile::commit(Backup* backup) {
  flush();
  if (backup != nullptr) backup->keep(path_);
  krz::FileHandle temporary(temporary_, std::move(file_));
  try {
    krz::replace_durably(temporary, path_);
  } catch (const krz::RuntimeError& error) {
    throw ToolError("cannot write " + path_ + ": " + error.text());
  }
  committed_ = true;
}

}  // namespace krzdata
