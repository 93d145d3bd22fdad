// What a read or a write of one record refuses in what the file holds, apart
// from any open file: the code and text a record file raises, so that a
// judgement made before a run reads the records ahead gives the very refusal
// the run's own read or write would give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/record_slot.hpp"
#include "values/runtime_error.hpp"

namespace krz {

struct RecordRefusal {
  ErrorCode code = 0;  // "RN" past the end, "RL" a damaged record or values that do not fit
  std::string text;    // "read of PMAS record 301: value 1: ..."
};

// A read of record (1 or more) with the descriptor's letters from a file of
// record_count records whose slot is given (ignored past the end); values
// receives the record's values when there is no refusal.
std::optional<RecordRefusal> read_refusal(std::string_view file, std::int64_t record,
                                          std::int64_t record_count,
                                          std::span<const std::uint8_t> slot,
                                          std::string_view descriptor,
                                          std::vector<SlotValue>& values);

// A write of written, the record's first values, over record of a file of
// record_count records of record_length bytes whose slot is given (ignored
// past the end: the write extends the file). The values the record holds after them are appended to
// written, as the write keeps them; values receives the record's values.
std::optional<RecordRefusal> write_refusal(std::string_view file, std::int64_t record,
                                           std::int64_t record_count, std::size_t record_length,
                                           std::span<const std::uint8_t> slot,
                                           std::vector<SlotValue>& written,
                                           std::vector<SlotValue>& values);

}  // namespace krz
