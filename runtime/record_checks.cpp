// The refusals of a record's read and write, as a record file raises them.
#include "runtime/record_checks.hpp"

#include "runtime/values_io.hpp"

namespace krz {
namespace {

constexpr const char* kRead = "read";
constexpr const char* kWrite = "write";

// Shared by damaged slots, value counts, letter mismatches and oversized writes, so these refusals
// carry one code and differ only in the text after the site.
RecordRefusal layout_refusal(const char* operation, std::string_view file, std::int64_t record,
                             const std::string& what) {
  return {codes::kRecordLayout, operation_site(operation, file, record) + ": " + what};
}

std::optional<RecordRefusal> damage_refusal(const char* operation, std::string_view file,
                                            std::int64_t record, std::span<const std::uint8_t> slot,
                                            std::vector<SlotValue>& values) {
  // The decode fills values as it checks, so a caller that gets no refusal here can go straight on
  // to use them.
  const auto damage = decode_slot(slot, values);
  if (!damage) return std::nullopt;
  return layout_refusal(
      operation, file, record,
      "damaged record: " + damage->what + " at byte " + std::to_string(damage->offset));
}

}  // namespace

std::optional<RecordRefusal> read_refusal(std::string_view file, std::int64_t record,
                                          std::int64_t record_count,
                                          std::span<const std::uint8_t> slot,
                                          std::string_view descriptor,
                                          std::vector<SlotValue>& values) {
  // Tested before the slot is decoded, because RecordFile passes an empty span past the end. With
  // 300 records, 300 goes on and 301 is refused.
  if (record > record_count) {
    return RecordRefusal{codes::kRecordRange, operation_site(kRead, file, record) +
                                                  ": beyond the end (" +
                                                  std::to_string(record_count) + " records)"};
  }
  if (auto refusal = damage_refusal(kRead, file, record, slot, values)) return refusal;
  // Asking for fewer values than the record holds is allowed. Refusing more also keeps values[i]
  // in range in the loop below.
  if (descriptor.size() > values.size()) {
    return layout_refusal(kRead, file, record,
                          std::to_string(descriptor.size()) + " values asked, the record holds " +
                              std::to_string(values.size()));
  }
  for (std::size_t i = 0; i < descriptor.size(); ++i) {
    // The first mismatch ends the check; its position is counted from 1 in the text.
    if (const char* what = read_mismatch(descriptor[i], values[i])) {
      return layout_refusal(kRead, file, record, "value " + std::to_string(i + 1) + ": " + what);
    }
  }
  return std::nullopt;
}

std::optional<RecordRefusal> write_refusal(std::string_view file, std::int64_t record,
                                           std::int64_t record_count, std::size_t record_length,
                                           std::span<const std::uint8_t> slot,
                                           std::vector<SlotValue>& written,
                                           std::vector<SlotValue>& values) {
  if (record <= record_count) {
    // Old damage refuses the write even when the new values would replace everything the record
    // holds.
    if (auto refusal = damage_refusal(kWrite, file, record, slot, values)) return refusal;
    // Two values written over a record of five append its third to fifth; with five or more
    // written, nothing is appended.
    for (std::size_t i = written.size(); i < values.size(); ++i) written.push_back(values[i]);
  }
  // Measured after the append, so kept values count towards the limit too; an exact fit passes. A
  // refusal here leaves written already extended.
  const std::size_t size = encoded_size(written);
  if (size > record_length) {
    return layout_refusal(kWrite, file, record,
                          "values take " + std::to_string(size) + " bytes, the record has " +
                              std::to_string(record_length) + "; nothing written");
  }
  return std::nullopt;
}

}  // namespace krz
