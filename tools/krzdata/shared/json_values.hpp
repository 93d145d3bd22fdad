// The JSON form of record values, shared by dump, load and the hand-over
// commands:  {"s": "text"} a string, {"i": 7} an integer, {"b": "12.5"} a
// Decimal in plain decimal notation. A string's bytes 0x00 to 0xFF stand as
// the code points U+0000 to U+00FF.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/record_slot.hpp"
#include "values/decimal.hpp"

namespace krzdata {

// Each byte as the code point of the same number, in UTF-8.
std::string bytes_to_utf8(std::string_view bytes);
// The reverse; nothing when a character lies beyond U+00FF.
std::optional<std::string> utf8_to_bytes(std::string_view utf8);

// The Decimal that the text names exactly: an optional "-", digits, an
// optional "." with digits. Nothing when the text has another form or its
// value needs more digits or range than a Decimal has.
std::optional<krz::Decimal> exact_decimal(std::string_view text);

nlohmann::json value_to_json(const krz::SlotValue& value);

// A value read from JSON, owning its string's bytes.
struct OwnedValue {
  krz::SlotValue::Kind kind = krz::SlotValue::Kind::kInteger;
  std::string text;
  std::int16_t integer = 0;
  krz::Decimal decimal{};

  // A view that lives as long as this value.
  krz::SlotValue view() const { return {kind, text, integer, decimal}; }
};

// ToolError saying what is wrong with the JSON value.
OwnedValue value_from_json(const nlohmann::json& json);

// The value of the kind that member gives in plain JSON: a string for a
// string, a number for an integer, a string in plain notation for a Decimal.
// ToolError saying what is wrong, after subject ("field \"interval\"").
OwnedValue value_of_kind(krz::SlotValue::Kind kind, const nlohmann::json& member,
                         const std::string& subject);

}  // namespace krzdata
