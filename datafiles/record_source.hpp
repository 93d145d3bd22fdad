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

}  // namespace krz
