// A JSON object written as one line of plain ASCII, for the purge log: the
// purge program has no JSON library, and needs only this much of one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krz {

// A text in JSON quotes. Station texts are bytes, not UTF-8: every byte from
// 0x80 to 0xFF stands as the code point of the same number (\u0080 to
// \u00FF), as krzdata reads and writes station texts, so the bytes come back
// exactly and the line stays valid JSON whatever the station held.
std::string json_quoted(std::string_view bytes);

// Members in the order they are added; keys are written as given.
class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  // null when the text is absent.
  JsonObject& text_or_null(std::string_view key, std::optional<std::string_view> value);
  JsonObject& number(std::string_view key, std::int64_t value);
  // null when the number is absent.
  JsonObject& number_or_null(std::string_view key, std::optional<std::int64_t> value);
  // A number with the given count of digits after the point ("0.042").
  JsonObject& fixed(std::string_view key, double value, int decimals);
  JsonObject& object(std::string_view key, const JsonObject& value);
  JsonObject& null(std::string_view key);

  // The object's text, "{...}" without a line end.
  std::string str() const { return body_ + "}"; }

 private:
  JsonObject& member(std::string_view key, std::string_view json);
  std::string body_ = "{";
};

}  // namespace krz
