// The purge log file: one flushed append a line, rotation past its limit,
// and every failure reported rather than raised.
#include "purgefiles/purge_log_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "purgefiles/purge_log_format.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/station_file_open.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

// Appending only, never through a link (open_or_create), and without
// waiting: a FIFO left in the log's place would otherwise hold the run until
// someone read it. Read access is for the last byte of a line cut short.
constexpr int kLogOpenFlags = O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC;

class LogAppend {
 public:
  LogAppend(const std::string& status_prefix, std::string_view line,
            const std::string& permissions_model, const OwedDirectoryFlushes* owed)
      : path_(status_prefix + std::string(purge_log::kFileName)),
        rotated_path_(status_prefix + std::string(purge_log::kRotatedFileName)),
        line_(line),
        permissions_model_(permissions_model),
        owed_(owed) {}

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
  bool fail_with_errno(const std::string& what) {
    return fail(what + ": " + failure_reason(errno));
  }

  bool open_log() {
    log_ = open_or_create(path_, kLogOpenFlags, 0600, created_);
    // The descriptor refuses anything but a regular file (a FIFO, a directory).
    if (!log_.is_open()) return fail_with_errno("cannot open it");
    if (created_ && !give_log_permissions()) return false;
    size_ = log_.size();
    if (size_ < 0) return fail_with_errno("cannot look at it");
    begun_ |= size_ == 0;
    return true;
  }

  // A new log is no more readable than the patient data its lines speak of.
  bool give_log_permissions() {
    try {
      const FilePermissions wanted =
          permissions_model_.empty() ? owner_only() : permissions_or_owner_only(permissions_model_);
      give_permissions(log_, path_, wanted, file_display_name(permissions_model_));
      return true;
    } catch (const std::exception& e) {
      take_back_line();
      return fail(e.what());
    }
  }

  // What a failed write left (part of a line, or a log of none) is taken
  // back: a full disk must not leave a line cut short or an empty log.
  void take_back_line() {
    if (created_) {
      log_ = Descriptor();
      system_calls().unlink(path_.c_str());
    } else {
      static_cast<void>(log_.truncate(size_));
    }
  }

  // Renames the full log to KRZLOG.1 and begins a new one, unless another run
  // did so while this one waited for the lock on it. A log that cannot be
  // rotated still takes the line.
  void rotate() {
    if (system_calls().flock(log_.get(), LOCK_EX) != 0) {
      fail_with_errno("cannot lock it for rotation");
      return;
    }
    struct stat named, opened;
    const SystemCalls& sys = system_calls();
    const bool still_named = sys.stat(path_.c_str(), &named) == 0 &&
                             sys.fstat(log_.get(), &opened) == 0 && named.st_dev == opened.st_dev &&
                             named.st_ino == opened.st_ino;
    if (still_named && sys.rename_replace(path_.c_str(), rotated_path_.c_str()) != 0) {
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
    return size_ == 0 || log_.read_at(size_ - 1, &last, 1) != 1 || last == '\n';
  }

  bool write_line() {
    if (log_.get() < 0) return false;
    std::string text = ends_in_line_end() ? "" : "\n";
    text += line_;
    // Opened for appending, the write lands at the end whatever the offset.
    if (!log_.write_at(size_, text.data(), text.size())) {
      const int error = errno;
      take_back_line();
      errno = error;
      return fail_with_errno("cannot write");
    }
    return true;
  }

  // The line, and the log's name when this run created the file, unless a
  // flush of its directory is owed anyway.
  bool flush() {
    if (!log_.sync()) return fail_with_errno("cannot flush it");
    if (!log_.close()) return fail_with_errno("cannot close it");
    if (begun_ && (owed_ == nullptr || !owed_->owes_parent_of(path_))) {
      try {
        sync_parent_directory(path_);
      } catch (const std::exception& e) {
        return fail(e.what());
      }
    }
    return true;
  }

  const std::string path_;
  const std::string rotated_path_;
  const std::string_view line_;
  const std::string permissions_model_;
  const OwedDirectoryFlushes* const owed_;
  Descriptor log_;
  bool created_ = false;
  off_t size_ = 0;
  bool begun_ = false;  // the file is new: its directory entry must be flushed too
};

}  // namespace

bool append_to_purge_log(const std::string& status_prefix, std::string_view line,
                         const std::string& permissions_model,
                         const OwedDirectoryFlushes* owed) noexcept {
  try {
    return LogAppend(status_prefix, line, permissions_model, owed).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "krz: purge log not written: %s; the run goes on\n", e.what());
    return false;
  }
}

}  // namespace krz
