// Long reads of an old transaction file, through the system-call seam.
#include "purge/file_order_reader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "values/runtime_error.hpp"

namespace krz {

FileOrderReader::FileOrderReader(std::string path, std::size_t record_length, std::size_t run_bytes)
    : path_(std::move(path)),
      record_length_(record_length),
      file_(Descriptor::open(path_, O_RDONLY | O_CLOEXEC)),
      run_size_(std::max<std::size_t>(1, run_bytes / record_length) * record_length),
      run_(std::make_unique_for_overwrite<std::uint8_t[]>(run_size_)) {
  if (!file_.is_open()) {
    rt_raise(codes::kFileIo, "cannot open " + path_ + ": " + failure_reason(errno));
  }
}

std::int64_t FileOrderReader::slots_from(std::int64_t record,
                                         std::span<const std::uint8_t>& bytes) {
  const std::span<const std::uint8_t> first = slot(record);
  const std::int64_t count = first_ + count_ - record;
  bytes = {first.data(), static_cast<std::size_t>(count) * record_length_};
  return count;
}

void FileOrderReader::close() {
  if (!file_.close())
    rt_raise(codes::kFileIo, "cannot close " + path_ + ": " + failure_reason(errno));
}

// A record within one run past the current one is read with the run that
// continues where the last read ended, so that the reads of a pass follow
// one another without a gap.
void FileOrderReader::load(std::int64_t record) {
  const std::int64_t next = first_ + count_;
  const auto run_records = static_cast<std::int64_t>(run_size_ / record_length_);
  const std::int64_t from =
      count_ > 0 && record > next && record < next + run_records ? next : record;
  const std::int64_t got =
      file_.read_at((from - 1) * static_cast<std::int64_t>(record_length_), run_.get(), run_size_);
  if (got < 0) rt_raise(codes::kFileIo, "cannot read " + path_ + ": " + failure_reason(errno));
  first_ = from;
  count_ = got / static_cast<std::int64_t>(record_length_);
  if (!holds(record)) {
    rt_raise(codes::kRecordRange,
             "read of " + path_ + " record " + std::to_string(record) + ": beyond the end");
  }
}

}  // namespace krz
