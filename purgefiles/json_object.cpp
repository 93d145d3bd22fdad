// The purge log's JSON writer: quoting of station texts and the members of
// an object.
#include "purgefiles/json_object.hpp"

#include <cstdio>

namespace krz {

// Works byte by byte with no UTF-8 decoding. Quote, backslash, newline and tab get short escapes,
// and printable ASCII passes through unchanged.
std::string json_quoted(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Backslash, u, four hex digits and the terminating zero.
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::member(std::string_view key, std::string_view json) {
  // The body starts as a lone opening brace, so a size above 1 means a member is already there and
  // needs a comma after it.
  if (body_.size() > 1) body_ += ',';
  body_ += json_quoted(key);
  body_ += ':';
  // Goes in unescaped, so callers must pass finished JSON.
  body_ += json;
  return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
  return member(key, json_quoted(value));
}

JsonObject& JsonObject::text_or_null(std::string_view key, std::optional<std::string_view> value) {
  return value ? text(key, *value) : null(key);
}

JsonObject& JsonObject::number(std::string_view key, std::int64_t value) {
  return member(key, std::to_string(value));
}

JsonObject& JsonObject::number_or_null(std::string_view key, std::optional<std::int64_t> value) {
  return value ? number(key, *value) : null(key);
}

JsonObject& JsonObject::fixed(std::string_view key, double value, int decimals) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
  return member(key, digits);
}

JsonObject& JsonObject::object(std::string_view key, const JsonObject& value) {
  // Copies the nested object's text as it stands now; members added to it later do not show here.
  return member(key, value.str());
}

JsonObject& JsonObject::null(std::string_view key) {
  return member(key, "null");
}

}  // namespace krz
