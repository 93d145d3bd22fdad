// Reading the patients' count, a patient's PMAS text and its DATES mark.
#include "datafiles/patient_record.hpp"

#include <array>
#include <string>

#include "runtime/exact_slot.hpp"

namespace krz {
namespace {

// The first value of a slot when it is a text: from its place when the slot
// holds exactly Layout, else decoded.
template <const char* const& Layout>
std::optional<std::string_view> first_text(std::span<const std::uint8_t> slot,
                                           std::vector<SlotValue>& values) {
  std::array<ValuePlace, std::string_view(Layout).size()> places;
  if (slot_holds_layout<Layout>(slot, places)) {
    return std::string_view(reinterpret_cast<const char*>(slot.data()) + places[0].offset,
                            places[0].size);
  }
  if (decode_slot(slot, values) || values.empty() || values[0].kind != SlotValue::Kind::kString) {
    return std::nullopt;
  }
  return values[0].text;
}

}  // namespace

std::optional<Decimal> next_free_patient(std::span<const std::uint8_t> header,
                                         std::vector<SlotValue>& values) {
  const auto index = static_cast<std::size_t>(catalogue::kNextPatientValue - 1);
  if (decode_slot(header, values) || values.size() <= index ||
      values[index].kind != SlotValue::Kind::kDecimal) {
    return std::nullopt;
  }
  return values[index].decimal;
}

std::int64_t last_patient_record(const Decimal& next_free, std::int64_t beyond) {
  const Decimal last_patient = decimal_subtract(next_free, decimal_from_integer(1));
  auto within = [&](std::int64_t n) {
    return decimal_less_equal(text_to_decimal(std::to_string(n)), last_patient) != kFalse;
  };
  if (beyond < 2 || !within(2)) return 1;
  if (within(beyond)) return beyond;
  // From here 2 <= last_patient < beyond: the whole numbers are searched.
  std::int64_t low = 2, high = beyond;  // within(low), !within(high)
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (within(middle) ? low : high) = middle;
  }
  return low;
}

std::optional<PatientRecord> read_patient_record(std::span<const std::uint8_t> slot,
                                                 std::vector<SlotValue>& values) {
  const auto text = first_text<catalogue::kPatientLayout>(slot, values);
  if (!text) return std::nullopt;
  return PatientRecord{*text};
}

std::optional<std::string_view> read_dates_mark(std::span<const std::uint8_t> slot,
                                                std::vector<SlotValue>& values) {
  const auto text = first_text<catalogue::kDatesLayout>(slot, values);
  if (!text) return std::nullopt;
  return catalogue::field_at(*text, catalogue::kDatesMarkPosition, catalogue::kLinkLength);
}

}  // namespace krz
