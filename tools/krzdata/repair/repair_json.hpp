// The repair plan as JSON lines, one object per line, "action" first:
//   salvage  file, record, record_length, offset, bytes, values_whole, why
//   change   file, record, field, old, new, why
//   cut_off  file, records, patient, next_full_purge ("drops" or "archives")
//   left     defect (with what it needs)
// Texts of the files stand with their bytes 0x00-0xFF as U+0000-U+00FF, as
// dump writes them.
#pragma once

#include <string>

#include "repair.hpp"

namespace krzdata {

std::string salvage_json(const Salvage& salvage);
std::string change_json(const Change& change);
std::string cut_off_json(const CutOff& cut_off);
std::string left_json(const std::string& defect);

}  // namespace krzdata
