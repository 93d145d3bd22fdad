// The loader of the hand-over file: reads the station's file through the
// parser into the common area at start, deletes it after a complete read.
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "linkage/common_area.hpp"
#include "linkage/handover_parser.hpp"
#include "values/runtime_error.hpp"
#include "values/system_calls.hpp"

namespace krz {
namespace {

// ---------------------------------------------------------------------------
// Reading the file
// ---------------------------------------------------------------------------

// The open hand-over file, read for the parser through a small buffer. A file
// left open by an error is closed quietly; the ordinary end closes it with
// close().
class HandoverReader : public HandoverSource {
 public:
  HandoverReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  HandoverReader(const HandoverReader&) = delete;
  HandoverReader& operator=(const HandoverReader&) = delete;
  ~HandoverReader() {
    if (fd_ >= 0) system_calls().close(fd_);
  }

  const std::string& path() const { return path_; }

  // The next block of the file, empty at its end.
  std::span<const char> next_block() override {
    refill();
    return {buffer_.data(), filled_};
  }
  // 0 on success, else errno.
  int close() {
    int r = system_calls().close(std::exchange(fd_, -1));
    return r == 0 ? 0 : errno;
  }

  [[noreturn]] void fail(const std::string& what) const { raise_damaged_handover(what, path_); }

 private:
  bool refill() {
    ssize_t n;
    do {
      n = system_calls().pread(fd_, buffer_.data(), buffer_.size(), offset_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail(std::string("cannot read: ") + std::strerror(errno));
    offset_ += n;
    filled_ = static_cast<std::size_t>(n);
    return n > 0;
  }

  int fd_;
  std::string path_;
  std::array<char, 4096> buffer_;
  std::size_t filled_ = 0;
  off_t offset_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The loader
// ---------------------------------------------------------------------------

void load_common(Runtime& runtime, CommonArea& area, const HandoverName& name) {
  const std::string path = name.path();
  StringVar next_program;
  if (area.slot_count() != 0) {
    int fd = system_calls().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return;  // no hand-over: the area keeps its initial values
    HandoverReader in(fd, path);
    next_program = parse_handover(in, area, path);
    if (int error = in.close(); error != 0) {
      in.fail(std::string("cannot close: ") + std::strerror(error));
    }
    // Read completely: the hand-over is over. A failure to delete changes
    // nothing for this run and is not reported.
    system_calls().unlink(path.c_str());
  }
  if (!next_program.empty()) rt_chain(runtime, area, name, next_program);
}

}  // namespace krz
