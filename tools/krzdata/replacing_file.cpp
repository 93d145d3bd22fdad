// Whole-file replacement through a temporary file and a rename.
#include "replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tool_error.hpp"

namespace krzdata {
namespace {

// The permissions a newly created file gets under the process's umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {
  std::vector<char> name(path_.begin(), path_.end());
  const std::string suffix = ".krzdata-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) fail("create a temporary file", errno);
  temporary_ = name.data();
  if (::fchmod(fd_, new_file_mode()) != 0) fail("set permissions", errno);
  buffer_.reserve(kBufferBytes);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingFile::fail(const char* step, int error) const {
  throw ToolError("cannot write " + path_ + ": " + step + ": " + std::strerror(error));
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
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                               static_cast<off_t>(buffer_offset_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  size_ = std::max(size_, buffer_offset_ + buffer_.size());
  buffer_offset_ += buffer_.size();
  buffer_.clear();
}

void ReplacingFile::extend_to(std::uint64_t size) {
  if (size <= size_) return;
  flush();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail("extend", errno);
  size_ = size;
}

void ReplacingFile::commit() {
  flush();
  if (::fsync(fd_) != 0) fail("sync", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("close", errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail("rename into place", errno);
  committed_ = true;
  // The rename is durable once the directory is.
  const std::string directory = std::filesystem::path(path_).parent_path().string();
  const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace krzdata
