// The one owner of an open file descriptor, and the one loop that reads or
// writes a whole range of bytes through the system-call seam.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace krz {

// The errno of an open refused because the name is not a regular file (a
// FIFO, a device, a directory, a socket): whatever stands there could block
// the run or is not a station file.
inline constexpr int kNotRegularFile = 1 << 20;

// The reason of a failed call for a message: "no such file", "access
// denied", "not a regular file", a symbolic link refused, else the system's
// text.
std::string failure_reason(int error);

// Holds a descriptor or nothing (the closed state, -1). Every call goes
// through the system-call seam and answers as POSIX does: a failure is false
// or -1 with errno set; naming the file in an error is the caller's part.
class Descriptor {
 public:
  Descriptor() = default;
  // Takes over fd (-1: closed).
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Closes what is still open; never throws and leaves errno as it was, so
  // that an error being reported keeps its reason.
  ~Descriptor() { close_quietly(); }

  // Closed, with errno set, when the file cannot be opened or is not a
  // regular file (kNotRegularFile). The open itself never blocks: it is made
  // with O_NONBLOCK, which changes nothing for the regular files kept open.
  static Descriptor open(const std::string& path, int flags, mode_t mode = 0);

  bool is_open() const { return fd_ >= 0; }
  // For the few calls outside the seam (locking, mapping).
  int get() const { return fd_; }

  // The bytes read from offset: fewer than size only at the end of the file.
  // Interrupted and partial reads are continued.
  [[nodiscard]] std::int64_t read_at(std::int64_t offset, void* buffer, std::size_t size) const;
  // All size bytes at offset; interrupted and partial writes are continued,
  // and a write that takes no bytes fails with ENOSPC.
  [[nodiscard]] bool write_at(std::int64_t offset, const void* buffer, std::size_t size) const;
  [[nodiscard]] std::int64_t size() const;
  [[nodiscard]] bool sync() const;
  // The bytes written so far made durable, for a file whose size has not
  // changed since it was last made durable as a whole.
  [[nodiscard]] bool sync_bytes() const;
  [[nodiscard]] bool truncate(std::int64_t size) const;
  // Closed afterwards whatever close answers; closing nothing succeeds.
  [[nodiscard]] bool close();

 private:
  void close_quietly() noexcept;

  int fd_ = -1;
};

}  // namespace krz
