// An open station file: checked system calls through the seam.
#include "runtime/file_handle.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "values/runtime_error.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

std::string reason_text(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "access denied";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::string file_display_name(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

FileHandle::FileHandle(std::string path, Mode mode)
    : path_(std::move(path)), name_(file_display_name(path_)) {
  int flags = O_RDWR | O_CLOEXEC;
  if (mode == Mode::kCreateEmpty) flags |= O_CREAT | O_TRUNC;
  fd_ = system_calls().open(path_.c_str(), flags, 0666);
  if (fd_ < 0) {
    rt_raise(codes::kFileOpen,
             "cannot open " + name_ + ": " + reason_text(errno) + " (" + path_ + ")");
  }
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) system_calls().close(fd_);
}

void FileHandle::raise_io(const char* operation, int error) const {
  raise_io_for(path_, operation, error);
}

void FileHandle::raise_io_for(const std::string& path, const char* operation, int error) {
  rt_raise(codes::kFileIo, std::string(operation) + " of " + file_display_name(path) +
                               " failed: " + reason_text(error) + " (" + path + ")");
}

std::int64_t FileHandle::size() {
  const off_t size = system_calls().file_size(fd_);
  if (size < 0) raise_io("size", errno);
  return size;
}

std::size_t FileHandle::read_at(std::int64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = system_calls().pread(fd_, bytes + done, size - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_io("read", errno);
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void FileHandle::write_at(std::int64_t offset, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = system_calls().pwrite(fd_, bytes + done, size - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_io("write", errno);
    }
    if (n == 0) raise_io("write", ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void FileHandle::truncate(std::int64_t size) {
  if (system_calls().ftruncate(fd_, size) != 0) raise_io("truncate", errno);
}

void FileHandle::sync() {
  if (system_calls().fsync(fd_) != 0) raise_io("sync", errno);
}

void FileHandle::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (system_calls().close(fd) != 0) raise_io("close", errno);
}

}  // namespace krz
