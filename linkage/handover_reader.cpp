// The loader of the hand-over file: reads the station's file through the
// parser into the common area at start, deletes it after a complete read.
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "linkage/common_area.hpp"
#include "linkage/handover_parser.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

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
  HandoverReader(Descriptor file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The next block of the file, empty at its end.
  std::span<const char> next_block() override {
    refill();
    return {buffer_.data(), filled_};
  }
  // 0 on success, else errno.
  int close() { return file_.close() ? 0 : errno; }

  [[noreturn]] void fail(const std::string& what) const { raise_damaged_handover(what, path_); }

 private:
  bool refill() {
    const std::int64_t n = file_.read_at(offset_, buffer_.data(), buffer_.size());
    if (n < 0) fail(std::string("cannot read: ") + failure_reason(errno));
    offset_ += n;
    filled_ = static_cast<std::size_t>(n);
    return n > 0;
  }

  Descriptor file_;
  std::string path_;
  std::array<char, 4096> buffer_;
  std::size_t filled_ = 0;
  std::int64_t offset_ = 0;
};

// ---------------------------------------------------------------------------
// The loader
// ---------------------------------------------------------------------------

// A program of the suite without its hand-over has no settings: no date, no
// directories. The text says where the file was looked for and why it is
// there when the menu starts the program.
[[noreturn]] void refuse_missing_handover(const std::string& path, int error) {
  rt_raise(codes::kFileOpen,
           "no hand-over file: cannot open " + path + ": " + failure_reason(error) +
               "; the selection list (ZAMENU) leaves it there before it starts krz: QZSTR names "
               "its directory, ending in /, and QZCNUM the station's suffix");
}

}  // namespace

std::optional<FilePermissions> load_common(Runtime& runtime, CommonArea& area,
                                           const HandoverName& name, MissingHandover missing) {
  const std::string path = name.path();
  if (area.slot_count() == 0) return std::nullopt;
  Descriptor file = Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) {
    if (missing == MissingHandover::kRefuse) refuse_missing_handover(path, errno);
    return std::nullopt;  // no hand-over: the area keeps its initial values
  }
  // Taken before the file is deleted: the hand-over this program writes
  // follows it.
  const FilePermissions read = permissions_or_owner_only(path);
  HandoverReader in(std::move(file), path);
  const StringVar next_program = parse_handover(in, area, path);
  if (int error = in.close(); error != 0) {
    in.fail(std::string("cannot close: ") + failure_reason(error));
  }
  // Read completely: the hand-over is over. A failure to delete changes
  // nothing for this run and is not reported.
  system_calls().unlink(path.c_str());
  if (!next_program.empty()) {
    rt_chain(runtime, area, name, next_program, read);
  }
  return read;
}

}  // namespace krz
