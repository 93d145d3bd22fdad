// Reading the patients' count from PMAS's header.
#include "datafiles/patient_record.hpp"

#include <string>

namespace krz {

std::optional<Decimal> next_free_patient(std::span<const std::uint8_t> header,
                                         std::vector<SlotValue>& values) {
  const auto index = static_cast<std::size_t>(catalogue::kNextPatientValue - 1);
  // decode_slot gives a value on damage, so true means failure; it must run first, since it fills
  // the values whose count and kind are checked next.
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
  // check_header passes the record count plus one, so beyond coming back means the loop would run
  // past the file.
  if (within(beyond)) return beyond;
  // From here 2 <= last_patient < beyond: the whole numbers are searched.
  std::int64_t low = 2, high = beyond;  // within(low), !within(high)
  // For next_free 5.5 and beyond 10, high drops to 6, low rises to 4, high drops to 5, giving 4.
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    (within(middle) ? low : high) = middle;
  }
  return low;
}

}  // namespace krz
