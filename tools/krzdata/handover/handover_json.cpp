// Conversions between the common area and its JSON form.
#include "handover_json.hpp"

#include <string_view>
#include <vector>

#include "shared/json_values.hpp"
#include "shared/tool_error.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

using krz::SlotType;
using krz::SlotValue;

// The name of the slot's variable, empty for a slot that is only carried.
std::string_view name_of(std::size_t slot) {
  // Slots count from 1 and the table from 0. There is no range check here, so callers pass a slot
  // already known to be valid.
  return krz::kProgramSlots[slot - 1].name;
}

// The lookup reports an unknown name as slot 0, which is turned into an error here so that callers
// get a real slot.
std::size_t slot_named(std::string_view name) {
  if (const std::size_t slot = krz::program_slot_named(name); slot != 0) return slot;
  throw ToolError("no slot is named " + krz::quoted(name));
}

const char* type_name(SlotType type) {
  switch (type) {
    case SlotType::kDecimal:
      return "a Decimal (\"b\")";
    case SlotType::kInteger:
      return "an integer (\"i\")";
    case SlotType::kString:
      return "a string (\"s\")";
    case SlotType::kLongInteger:
      return "a 32-bit integer";
  }
  return "?";
}

// "slot 4 (error_line)"
std::string slot_label(std::size_t slot) {
  std::string label = "slot " + std::to_string(slot);
  if (auto name = name_of(slot); !name.empty()) label += " (" + std::string(name) + ")";
  return label;
}

// The slot's code in the area's table, not the JSON, decides which accessor is used. An array slot
// stops the whole conversion with an error.
nlohmann::ordered_json value_of(const krz::PurgeCommonArea& area, std::size_t slot) {
  const krz::SlotCode code = area.table().code(slot);
  if (code.is_array()) throw ToolError(slot_label(slot) + " is an array, which is not shown");
  switch (code.type()) {
    case SlotType::kDecimal:
      return value_to_json(SlotValue::of_decimal(area.decimal(slot)));
    case SlotType::kInteger:
      return value_to_json(SlotValue::of_integer(area.integer(slot)));
    case SlotType::kString:
      return value_to_json(SlotValue::of_string(area.string(slot).view()));
    case SlotType::kLongInteger:
      // A long integer gets its member "l" here rather than from value_to_json; set_slot takes no
      // such slot back.
      return {{"l", area.long_integer(slot)}};
  }
  return nullptr;
}

// The slot an entry names, by its "slot" number or its "name" (both must agree).
std::size_t slot_of_entry(const nlohmann::json& entry, std::size_t slot_count) {
  std::size_t slot = 0;
  if (entry.contains("slot")) {
    const auto& number = entry["slot"];
    // The type test comes first, so the number is only read once it is known to be unsigned;
    // negative numbers, fractions such as 4.0 and strings are refused. The range test keeps later
    // table lookups in bounds.
    if (!number.is_number_unsigned() || number.get<std::uint64_t>() < 1 ||
        number.get<std::uint64_t>() > slot_count) {
      throw ToolError("\"slot\" is a number from 1 to " + std::to_string(slot_count) + ", not " +
                      number.dump());
    }
    slot = number.get<std::size_t>();
  }
  if (entry.contains("name")) {
    if (!entry["name"].is_string()) throw ToolError("\"name\" is a string");
    const std::size_t named = slot_named(entry["name"].get<std::string>());
    if (slot != 0 && slot != named) {
      throw ToolError("slot " + std::to_string(slot) + " is not named " + entry["name"].dump());
    }
    slot = named;
  }
  // Slot numbers start at 1, so 0 still means that neither member was given.
  if (slot == 0) throw ToolError("an entry names its slot by \"slot\" or \"name\"");
  return slot;
}

// Expects a slot already checked by slot_of_entry. The area is changed only after the type and
// length checks have passed.
void set_slot(krz::PurgeCommonArea& area, std::size_t slot, const nlohmann::json& entry) {
  nlohmann::json value = nlohmann::json::object();
  // What is left without the two naming members is the bare value, the form value_from_json reads.
  for (const auto& [key, member] : entry.items()) {
    if (key != "slot" && key != "name") value[key] = member;
  }
  const krz::SlotCode code = area.table().code(slot);
  if (code.is_array() || code.type() == SlotType::kLongInteger) {
    throw ToolError(slot_label(slot) + " cannot be written by this tool");
  }
  const OwnedValue owned = value_from_json(value);
  // The kinds must match exactly: an integer is not converted for a Decimal slot, nor a number for
  // a string slot.
  const bool matches =
      (code.type() == SlotType::kString && owned.kind == SlotValue::Kind::kString) ||
      (code.type() == SlotType::kInteger && owned.kind == SlotValue::Kind::kInteger) ||
      (code.type() == SlotType::kDecimal && owned.kind == SlotValue::Kind::kDecimal);
  if (!matches) throw ToolError(slot_label(slot) + " holds " + type_name(code.type()));
  switch (code.type()) {
    case SlotType::kString:
      if (owned.text.size() > krz::StringValue::kMaxLength) {
        throw ToolError(slot_label(slot) + ": a string has at most 16383 characters");
      }
      area.string(slot) = krz::StringVar(owned.text);
      return;
    case SlotType::kInteger:
      area.integer(slot) = owned.integer;
      return;
    case SlotType::kDecimal:
      area.decimal(slot) = owned.decimal;
      return;
    // Refused above already; listed so that the switch names every slot type.
    case SlotType::kLongInteger:
      return;
  }
}

}  // namespace

nlohmann::ordered_json common_to_json(const krz::PurgeCommonArea& area,
                                      const std::string& go_program) {
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  if (!go_program.empty()) result["go_record"] = bytes_to_utf8(go_program);
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (std::size_t slot = 1; slot <= area.slot_count(); ++slot) {
    nlohmann::ordered_json entry = {{"slot", slot}};
    if (auto name = name_of(slot); !name.empty()) entry["name"] = name;
    // Built as an object of its own and then merged, so the value's members stand beside "slot"
    // and "name" in the entry, after them, as the ordered JSON keeps insertion order.
    const nlohmann::ordered_json value = value_of(area, slot);
    for (const auto& [key, member] : value.items()) entry[key] = member;
    slots.push_back(std::move(entry));
  }
  result["slots"] = std::move(slots);
  return result;
}

// Slots are set one by one, so after an error the area keeps those of the earlier entries.
// handover_write_command calls this before it touches the file, so a refused input leaves the file
// as it was.
void common_from_json(const nlohmann::json& json, krz::PurgeCommonArea& area) {
  if (!json.is_object()) throw ToolError("the hand-over is a JSON object with \"slots\"");
  for (const auto& [key, member] : json.items()) {
    if (key == "go_record") {
      // An empty "go_record" is let through, since it names nothing; any other value is refused
      // rather than silently dropped.
      if (!member.is_string() || !member.get<std::string>().empty()) {
        throw ToolError("a hand-over file written here has no go-record; remove \"go_record\"");
      }
    } else if (key != "slots") {
      throw ToolError("unknown member " + krz::quoted(key));
    }
  }
  if (!json.contains("slots") || !json["slots"].is_array()) {
    throw ToolError("\"slots\" is an array of slot entries");
  }
  // Indexed by slot number, with index 0 unused.
  std::vector<bool> given(area.slot_count() + 1, false);
  std::size_t index = 0;
  for (const nlohmann::json& entry : json["slots"]) {
    // Raised before the entry is looked at, so messages count entries from 1.
    ++index;
    try {
      if (!entry.is_object()) throw ToolError("a slot entry is an object");
      const std::size_t slot = slot_of_entry(entry, area.slot_count());
      // Both ways of naming have been resolved to a number by now, so a slot given once by number
      // and once by name is caught as well.
      if (given[slot]) throw ToolError(slot_label(slot) + " is given twice");
      given[slot] = true;
      set_slot(area, slot, entry);
    } catch (const ToolError& e) {
      // Adds the entry's position to errors from any of the helpers, for example "slot entry 3: an
      // entry names its slot by ...".
      throw ToolError("slot entry " + std::to_string(index) + ": " + e.what());
    }
  }
}

}  // namespace krzdata
