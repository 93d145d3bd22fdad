// The common area as JSON: {"go_record": "NAME" (only when there is one),
// "slots": [{"slot": 1, "name": "today_date", "s": "120192"}, ...]}, one entry
// per slot in slot order, the value in the form of json_values.hpp and the
// name for the slots this program uses (purge/program_slots.hpp).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "purge/program_slots.hpp"

namespace krzdata {

nlohmann::ordered_json common_to_json(const krz::PurgeCommonArea& area,
                                      const std::string& go_program);

// Fills the area from that form. Slots may be named by number, by name or
// both; slots not given stay empty or zero. ToolError for an unknown slot, a
// slot given twice, or a value of the wrong type for its slot.
void common_from_json(const nlohmann::json& json, krz::PurgeCommonArea& area);

}  // namespace krzdata
