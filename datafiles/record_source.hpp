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
};

}  // namespace krz
