// The records of one station file as a verification reads them: its record
// count and the slot of each record, asked for mostly in file order.
#pragma once

#include <cstdint>
#include <span>

namespace krz {

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual std::int64_t record_count() const = 0;
  // The slot of record 1 to record_count(), valid until the next call.
  virtual std::span<const std::uint8_t> slot(std::int64_t record) = 0;
  // The slots of record and of the records after it that are at hand
  // together, one after another in bytes (at least record's own), valid
  // until the next call; their count. A source read in long runs hands out
  // the rest of the run: the scan checksums it at once.
  virtual std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes) {
    bytes = slot(record);
    return 1;
  }
};

// A source's slots taken a run at a time (slots_from) by a reader that asks
// for its records mostly in file order and asks the source nothing else
// meanwhile: a slot of the run in hand costs a comparison, not a call. A
// slot is valid until the next ask that goes past the run.
class SlotRuns {
 public:
  explicit SlotRuns(RecordSource& source) : source_(source) {}
  std::span<const std::uint8_t> slot(std::int64_t record) {
    std::int64_t in_run = record - first_;
    if (in_run < 0 || in_run >= count_) {
      first_ = record;
      in_run = 0;
      count_ = source_.slots_from(record, run_);
      if (count_ <= 0) {
        count_ = 0;
        return {};
      }
      length_ = run_.size() / static_cast<std::size_t>(count_);
    }
    return run_.subspan(static_cast<std::size_t>(in_run) * length_, length_);
  }

 private:
  RecordSource& source_;
  std::span<const std::uint8_t> run_;
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
  std::size_t length_ = 0;
};

}  // namespace krz
