// The purge log file: one flushed append a line, rotation past its limit,
// and every failure reported rather than raised.
#include "purge/purge_log_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "purge/purge_log_format.hpp"

namespace krz {
namespace {

// Appending only, never through a link, and without waiting: a FIFO left in
// the log's place would otherwise hold the run until someone read it. Read
// access is for the last byte of a line cut short.
constexpr int kLogOpenFlags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A descriptor closed when it goes (close() reports, the destructor does not).
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(-1); }

  bool open(const std::string& path, int flags) {
    reset(::open(path.c_str(), flags, 0644));
    return fd_ >= 0;
  }
  int fd() const { return fd_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int fd_ = -1;
};

class LogAppend {
 public:
  LogAppend(const std::string& status_prefix, std::string_view line)
      : path_(status_prefix + std::string(purge_log::kFileName)),
        rotated_path_(status_prefix + std::string(purge_log::kRotatedFileName)),
        line_(line) {}

  bool run() {
    if (!open_log()) return false;
    if (size_ > 0 && size_ + static_cast<off_t>(line_.size()) > purge_log::kRotateAboveBytes) {
      rotate();
    }
    return write_line() && flush();
  }

 private:
  bool fail(const std::string& what) {
    std::fprintf(stderr, "krz: purge log %s not written: %s; the run goes on\n", path_.c_str(),
                 what.c_str());
    return false;
  }
  bool fail_with_errno(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

  bool open_log() {
    if (!log_.open(path_, kLogOpenFlags)) return fail_with_errno("cannot open it");
    struct stat st;
    if (::fstat(log_.fd(), &st) != 0) return fail_with_errno("cannot look at it");
    if (!S_ISREG(st.st_mode)) return fail("not a plain file");
    size_ = st.st_size;
    begun_ |= size_ == 0;
    return true;
  }

  // Renames the full log to KRZLOG.1 and begins a new one, unless another run
  // did so while this one waited for the lock on it. A log that cannot be
  // rotated still takes the line.
  void rotate() {
    if (::flock(log_.fd(), LOCK_EX) != 0) {
      fail_with_errno("cannot lock it for rotation");
      return;
    }
    struct stat named, opened;
    const bool still_named = ::stat(path_.c_str(), &named) == 0 &&
                             ::fstat(log_.fd(), &opened) == 0 && named.st_dev == opened.st_dev &&
                             named.st_ino == opened.st_ino;
    if (still_named && ::rename(path_.c_str(), rotated_path_.c_str()) != 0) {
      fail_with_errno("cannot rename it to " + rotated_path_);
      return;
    }
    begun_ = true;
    open_log();
  }

  // A line cut short (a full disk, a power loss) gets its line end first, so
  // that it stays the one damaged line.
  bool ends_in_line_end() {
    char last = '\n';
    return size_ == 0 || ::pread(log_.fd(), &last, 1, size_ - 1) != 1 || last == '\n';
  }

  bool write_line() {
    if (log_.fd() < 0) return false;
    std::string text = ends_in_line_end() ? std::string(line_) : "\n" + std::string(line_);
    ssize_t written = 0;
    do {
      written = ::write(log_.fd(), text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return fail_with_errno("cannot write");
    if (static_cast<std::size_t>(written) != text.size()) {
      return fail("only " + std::to_string(written) + " of " + std::to_string(text.size()) +
                  " bytes written");
    }
    return true;
  }

  // The line, and the log's name when this run created the file.
  bool flush() {
    if (::fsync(log_.fd()) != 0) return fail_with_errno("cannot flush it");
    if (!log_.close()) return fail_with_errno("cannot close it");
    if (begun_) {
      std::string directory = std::filesystem::path(path_).parent_path().string();
      Descriptor dir;
      if (!dir.open(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC) ||
          ::fsync(dir.fd()) != 0) {
        return fail_with_errno("cannot flush its directory");
      }
    }
    return true;
  }

  const std::string path_;
  const std::string rotated_path_;
  const std::string_view line_;
  Descriptor log_;
  off_t size_ = 0;
  bool begun_ = false;  // the file is new: its directory entry must be flushed too
};

}  // namespace

bool append_to_purge_log(const std::string& status_prefix, std::string_view line) noexcept {
  try {
    return LogAppend(status_prefix, line).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "krz: purge log not written: %s; the run goes on\n", e.what());
    return false;
  }
}

}  // namespace krz
