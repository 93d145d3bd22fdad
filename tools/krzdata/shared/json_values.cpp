// Conversions between record values and their JSON form.
#include "json_values.hpp"

#include "tool_error.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

using krz::SlotValue;

// The two-byte UTF-8 form is 110xxxxx 10xxxxxx: the lead carries the upper bits of the code point,
// the continuation its lower six.
constexpr unsigned char kTwoByteLead = 0xC0;
constexpr unsigned char kContinuation = 0x80;
constexpr unsigned char kContinuationMask = 0x3F;

// Empty text counts as no number, which makes exact_decimal refuse "", "-", ".5" and "5.".
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The text as plain notation writes it: no leading zeros before the units,
// no trailing zeros after the point, no point without fraction digits, no
// sign on zero.
std::string canonical_plain_text(bool negative, std::string_view whole, std::string_view fraction) {
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string text(whole);
  if (!fraction.empty()) {
    text += '.';
    text += fraction;
  }
  // The sign is judged after the zeros are stripped: "-0.00" has become "0" by now and stays
  // unsigned, while "-007.50" gives "-7.5".
  if (negative && text != "0") text.insert(text.begin(), '-');
  return text;
}

std::string describe(const nlohmann::json& json) {
  std::string text = json.dump();
  // 37 bytes and the three dots make 40, so a huge value cannot swamp the error message.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

}  // namespace

// Bytes below 0x80 stay as they are and all others become two bytes, so every input has a valid
// UTF-8 form. 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string bytes_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(kTwoByteLead | (byte >> 6));
      out += static_cast<char>(kContinuation | (byte & kContinuationMask));
    }
  }
  return out;
}

// The input is valid UTF-8 (the JSON parser checked it), so a lead byte of
// 0xC2 or 0xC3 is followed by its continuation; every other lead byte starts
// a code point beyond U+00FF.
std::optional<std::string> utf8_to_bytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out += utf8[i];
      continue;
    }
    if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      // Undoes bytes_to_utf8: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9. The index has already moved
      // on to the continuation byte, so the loop does not read it again as a lead.
      out += static_cast<char>(((byte & 0x03) << 6) | (next & kContinuationMask));
      continue;
    }
    return std::nullopt;
  }
  return out;
}

// The form is checked first, by hand, so that "+5", "1e5" or " 5" never reach the library's
// reading. Without a point, find returns npos and substr takes the whole rest as digits.
std::optional<krz::Decimal> exact_decimal(std::string_view text) {
  std::string_view rest = text;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
  if (!all_digits(whole)) return std::nullopt;
  if (point != std::string_view::npos && !all_digits(fraction)) return std::nullopt;
  // The library's reading keeps 14 digits and an exponent range; the value
  // is exact when its plain text gives back the same number.
  const krz::Decimal value = krz::text_to_decimal(text);
  // Both sides must write equal numbers alike, or an exact value would be refused: "0012.50" is
  // reduced to "12.5" before the comparison. A number with 15 significant digits comes back
  // changed and is turned down instead of being rounded silently.
  if (krz::decimal_to_plain_text(value) != canonical_plain_text(negative, whole, fraction)) {
    return std::nullopt;
  }
  return value;
}

// Gives an object with a single member, the shape value_from_json accepts. A Decimal goes out as a
// string, because a JSON number would be read back through binary floating point, which cannot
// hold most decimal fractions.
nlohmann::json value_to_json(const SlotValue& value) {
  switch (value.kind) {
    case SlotValue::Kind::kString:
      return {{"s", bytes_to_utf8(value.text)}};
    case SlotValue::Kind::kInteger:
      return {{"i", value.integer}};
    case SlotValue::Kind::kDecimal:
      return {{"b", krz::decimal_to_plain_text(value.decimal)}};
  }
  return nullptr;
}

namespace {

// The length limit applies to the converted bytes, not to the UTF-8 text: a character such as
// U+00E9 takes two bytes in the JSON but counts as one here.
std::string string_bytes(const nlohmann::json& member, const std::string& subject) {
  if (!member.is_string()) throw ToolError(subject + " takes a string, not " + describe(member));
  auto bytes = utf8_to_bytes(member.get_ref<const std::string&>());
  if (!bytes) throw ToolError(subject + " has a character beyond U+00FF: " + describe(member));
  // What a string variable can hold; a longer one would be refused by every
  // program that reads the file.
  if (bytes->size() > krz::StringValue::kMaxLength) {
    throw ToolError(subject + " holds at most " + std::to_string(krz::StringValue::kMaxLength) +
                    " characters, not " + std::to_string(bytes->size()));
  }
  return std::move(*bytes);
}

std::int16_t integer_of(const nlohmann::json& member, const std::string& subject) {
  // The parser stores non-negative integers as unsigned, and these are compared unsigned: read as
  // int64_t, 18446744073709551615 would turn into -1 and pass. A number with a fraction or
  // exponent, even 7.0, is a float to the parser and is refused.
  const bool in_range = member.is_number_unsigned() ? member.get<std::uint64_t>() <= INT16_MAX
                                                    : member.is_number_integer() &&
                                                          member.get<std::int64_t>() >= INT16_MIN &&
                                                          member.get<std::int64_t>() <= INT16_MAX;
  if (!in_range) {
    throw ToolError(subject + " takes an integer from -32768 to 32767, not " + describe(member));
  }
  return static_cast<std::int16_t>(member.get<std::int64_t>());
}

krz::Decimal decimal_of(const nlohmann::json& member, const std::string& subject) {
  // A bare JSON number is refused even when it looks exact, since it has already been through a
  // double and its original digits are gone.
  if (!member.is_string()) {
    throw ToolError(subject + " takes its number as a string (\"12.5\"), not " + describe(member));
  }
  const auto decimal = exact_decimal(member.get_ref<const std::string&>());
  if (!decimal) {
    throw ToolError(subject + " is not a number in plain notation that a Decimal holds exactly: " +
                    describe(member));
  }
  return *decimal;
}

// A member other than the three types is named, alone or beside one of them.
void expect_value_types(const nlohmann::json& object) {
  for (const auto& member : object.items()) {
    const std::string& key = member.key();
    if (key != "s" && key != "i" && key != "b") {
      throw ToolError("unknown value type " + krz::quoted(key) + " (\"s\", \"i\" or \"b\")");
    }
  }
}

}  // namespace

// Only the member that belongs to kind is filled; the others keep their defaults. Subject leads
// each error message, so the caller decides how the value is named there.
OwnedValue value_of_kind(SlotValue::Kind kind, const nlohmann::json& member,
                         const std::string& subject) {
  OwnedValue value;
  value.kind = kind;
  switch (kind) {
    case SlotValue::Kind::kString:
      value.text = string_bytes(member, subject);
      break;
    case SlotValue::Kind::kInteger:
      value.integer = integer_of(member, subject);
      break;
    case SlotValue::Kind::kDecimal:
      value.decimal = decimal_of(member, subject);
      break;
  }
  return value;
}

OwnedValue value_from_json(const nlohmann::json& json) {
  if (json.is_object()) expect_value_types(json);
  if (!json.is_object() || json.size() != 1) {
    throw ToolError("a value is an object with one member \"s\", \"i\" or \"b\", not " +
                    describe(json));
  }
  const auto only = json.begin();
  const std::string& key = only.key();
  const std::string subject = krz::quoted(key);
  if (key == "s") return value_of_kind(SlotValue::Kind::kString, only.value(), subject);
  if (key == "i") return value_of_kind(SlotValue::Kind::kInteger, only.value(), subject);
  return value_of_kind(SlotValue::Kind::kDecimal, only.value(), subject);
}

}  // namespace krzdata
