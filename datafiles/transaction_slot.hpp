// The exact-layout check of a transaction record, for the file it lies in:
// the scan and the copy ask it of every record they read.
#pragma once

#include <cstdint>
#include <span>

#include "datafiles/catalogue.hpp"
#include "runtime/exact_slot.hpp"

namespace krz {

// Whether the slot holds exactly the values of the layout its file's copy
// reads and writes (catalogue::transaction_file(file).copy_layout), with
// where each lies in places.
inline bool holds_copy_layout(int file, std::span<const std::uint8_t> slot,
                              std::span<ValuePlace> places) {
  return file == 0 ? slot_holds_layout<catalogue::kTransactionLayout>(slot, places)
                   : slot_holds_layout<catalogue::kTransaction2Layout>(slot, places);
}

}  // namespace krz
