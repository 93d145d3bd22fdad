// A transaction record of either file as its slot holds it: the values of
// the file's copy layout, with the patient's number and the link asked
// for, and zeros after them to the file's record length.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

inline std::vector<std::uint8_t> encoded_transaction(int file, std::string_view patient,
                                                     std::string_view link) {
  const auto length =
      static_cast<std::size_t>(catalogue::transaction_file(file).old_file.record_length);
  std::vector<std::uint8_t> slot(length, 0);
  const std::vector<SlotValue> first = {SlotValue::of_string(patient),
                                        SlotValue::of_integer(3),
                                        SlotValue::of_string("LAB"),
                                        SlotValue::of_decimal(decimal_from_integer(45)),
                                        SlotValue::of_decimal(decimal_from_integer(12)),
                                        SlotValue::of_string(link),
                                        SlotValue::of_integer(9)};
  const std::vector<SlotValue> second = {SlotValue::of_string(patient),
                                         SlotValue::of_string("OFFICE VISIT"),
                                         SlotValue::of_string("99213"),
                                         SlotValue::of_decimal(decimal_from_integer(45)),
                                         SlotValue::of_string("DR"),
                                         SlotValue::of_decimal(decimal_from_integer(12)),
                                         SlotValue::of_decimal(decimal_from_integer(3)),
                                         SlotValue::of_string(link),
                                         SlotValue::of_integer(-1)};
  encode_slot(file == 0 ? first : second, slot);
  return slot;
}

}  // namespace krz
