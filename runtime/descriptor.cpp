// The owner of a descriptor: every call through the seam, one retry loop.
#include "runtime/descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/system_calls.hpp"

namespace krz {
namespace {

// The retry loop of every read and write of the tree. transfer(done) moves
// the bytes from position done on and answers as pread and pwrite do. The
// loop goes on until size bytes are moved or a call moves none (the end of
// the file, or a disk that takes no more); a call interrupted by a signal is
// made again. The bytes moved, or -1 with errno set.
template <class Transfer>
std::int64_t transfer_fully(std::size_t size, Transfer transfer) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close_quietly();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::string failure_reason(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "access denied";
    case kNotRegularFile:
      return "not a regular file";
    case ELOOP:
      return "a symbolic link, which is never written through; put the file itself in the "
             "link's place";
    default:
      return std::strerror(error);
  }
}

// A FIFO opened for reading waits for a writer, and one opened for writing
// for a reader, unless the open is non-blocking; the file is looked at once
// it is open.
Descriptor Descriptor::open(const std::string& path, int flags, mode_t mode) {
  Descriptor file(system_calls().open(path.c_str(), flags | O_NONBLOCK, mode));
  if (!file.is_open()) return file;
  struct stat status;
  if (system_calls().fstat(file.fd_, &status) != 0) {
    const int error = errno;
    file.close_quietly();
    errno = error;
  } else if (!S_ISREG(status.st_mode)) {
    file.close_quietly();
    errno = kNotRegularFile;
  }
  return file;
}

std::int64_t Descriptor::read_at(std::int64_t offset, void* buffer, std::size_t size) const {
  auto* bytes = static_cast<char*>(buffer);
  return transfer_fully(size, [&](std::size_t done) {
    return system_calls().pread(fd_, bytes + done, size - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
}

bool Descriptor::write_at(std::int64_t offset, const void* buffer, std::size_t size) const {
  const auto* bytes = static_cast<const char*>(buffer);
  const std::int64_t written = transfer_fully(size, [&](std::size_t done) {
    return system_calls().pwrite(fd_, bytes + done, size - done,
                                 static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
  });
  if (written < 0) return false;
  if (static_cast<std::size_t>(written) < size) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

std::int64_t Descriptor::size() const {
  return system_calls().file_size(fd_);
}

bool Descriptor::sync() const {
  return system_calls().fsync(fd_) == 0;
}

bool Descriptor::sync_bytes() const {
  return system_calls().fdatasync(fd_) == 0;
}

bool Descriptor::truncate(std::int64_t size) const {
  return system_calls().ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool Descriptor::close() {
  if (fd_ < 0) return true;
  return system_calls().close(std::exchange(fd_, -1)) == 0;
}

void Descriptor::close_quietly() noexcept {
  if (fd_ < 0) return;
  const int saved = errno;
  system_calls().close(std::exchange(fd_, -1));
  errno = saved;
}

}  // namespace krz
