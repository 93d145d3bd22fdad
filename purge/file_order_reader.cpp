// Long reads of an old transaction file, through the system-call seam.
#include "purge/file_order_reader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "values/runtime_error.hpp"

namespace krz {

namespace {

// Whole records, at least one, up to run_bytes and no more than the file's
// records (a record cut short at its end counted whole): a small station's
// file is read in one run of its own size.
std::size_t run_size_for(std::size_t record_length, std::size_t run_bytes,
                         std::int64_t file_bytes) {
  std::size_t records = std::max<std::size_t>(1, run_bytes / record_length);
  if (file_bytes >= 0) {
    const std::size_t file_records =
        (static_cast<std::size_t>(file_bytes) + record_length - 1) / record_length;
    records = std::max<std::size_t>(1, std::min(records, file_records));
  }
  return records * record_length;
}

}  // namespace

std::uint8_t* ReadRunMemory::at_least(std::size_t bytes) {
  if (capacity_ < bytes) {
    bytes_.reset();
    capacity_ = 0;
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    capacity_ = bytes;
  }
  return bytes_.get();
}

FileOrderReader::FileOrderReader(std::string path, std::size_t record_length, std::size_t run_bytes,
                                 ReadRunMemory* memory)
    : path_(std::move(path)),
      record_length_(record_length),
      file_(Descriptor::open(path_, O_RDONLY | O_CLOEXEC)) {
  if (!file_.is_open()) {
    rt_raise(codes::kFileIo, "cannot open " + path_ + ": " + failure_reason(errno));
  }
  run_size_ = run_size_for(record_length, run_bytes, file_.size());
  if (memory != nullptr) {
    run_ = memory->at_least(run_size_);
  } else {
    own_run_ = std::make_unique_for_overwrite<std::uint8_t[]>(run_size_);
    run_ = own_run_.get();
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
      file_.read_at((from - 1) * static_cast<std::int64_t>(record_length_), run_, run_size_);
  if (got < 0) rt_raise(codes::kFileIo, "cannot read " + path_ + ": " + failure_reason(errno));
  first_ = from;
  count_ = got / static_cast<std::int64_t>(record_length_);
  if (!holds(record)) {
    rt_raise(codes::kRecordRange,
             "read of " + path_ + " record " + std::to_string(record) + ": beyond the end");
  }
}

}  // namespace krz
