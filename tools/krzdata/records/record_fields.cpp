// The fields form of records: writing a record's values as named fields and
// reading them back, checking each field against its position.
#include "record_fields.hpp"

#include <algorithm>

#include "shared/tool_error.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

using krz::SlotValue;
using nlohmann::json;
using nlohmann::ordered_json;

// Any letter other than s and i counts as a decimal; no letter is refused here.
SlotValue::Kind kind_of_letter(char letter) {
  switch (letter) {
    case 's':
      return SlotValue::Kind::kString;
    case 'i':
      return SlotValue::Kind::kInteger;
    default:
      return SlotValue::Kind::kDecimal;
  }
}

std::string field_subject(std::string_view name) {
  return "field " + krz::quoted(name);
}

// The named fields of a text, with the stretches before, between and after
// them named by their first character.
std::vector<TextPiece> text_pieces(std::span<const krz::catalogue::TextField> fields) {
  // The pieces join up to the whole text only if the fields come in rising order and do not
  // overlap, because a field that starts before next gets no gap and is not reported.
  std::vector<TextPiece> pieces;
  // The 1-based position of the first character that no piece covers yet.
  int next = 1;
  auto unnamed = [&](int length) {
    pieces.push_back({"text_" + std::to_string(next), next, length});
  };
  for (const auto& field : fields) {
    // Fields at 1 (length 7) and 10 (length 3) leave next at 8 after the first, so "text_8" with
    // length 2 goes between them and "text_13" takes the rest.
    if (field.position > next) unnamed(field.position - next);
    pieces.push_back({std::string(field.name), field.position, field.length});
    next = field.position + field.length;
  }
  // Added even when the last field may end the text, so a cut text has at least one piece and its
  // last piece is open-ended; has_shape and field_at rely on this.
  unnamed(TextPiece::kRest);
  return pieces;
}

// Integers become JSON numbers, but decimals are written as text in plain notation.
ordered_json field_value(const SlotValue& value) {
  switch (value.kind) {
    case SlotValue::Kind::kString:
      return bytes_to_utf8(value.text);
    case SlotValue::Kind::kInteger:
      return value.integer;
    case SlotValue::Kind::kDecimal:
      return krz::decimal_to_plain_text(value.decimal);
  }
  return nullptr;
}

// The values go behind those of the layout, and errors count them from 1, as field_at does.
void append_more(const json& more, std::vector<OwnedValue>& values) {
  if (!more.is_array()) throw ToolError("\"more\" is an array");
  for (std::size_t i = 0; i < more.size(); ++i) {
    try {
      values.push_back(value_from_json(more[i]));
    } catch (const ToolError& e) {
      throw ToolError("more value " + std::to_string(i + 1) + ": " + e.what());
    }
  }
}

// The range includes both ends: position 5 with length 7 gives "characters 5 to 11".
std::string place_of(const TextPiece& piece) {
  if (piece.length == TextPiece::kRest) return "from character " + std::to_string(piece.position);
  return "characters " + std::to_string(piece.position) + " to " +
         std::to_string(piece.position + piece.length - 1);
}

}  // namespace

FieldsForm::FieldsForm(const krz::catalogue::NamedLayout& layout) : layout_(layout) {
  // Built before the loop below, which copies the piece names. Without a cut text pieces_ stays
  // empty, and has_shape takes that as its sign that there is no text length to test.
  if (layout.text_value != krz::catalogue::kNoText) pieces_ = text_pieces(layout.text_fields);
  for (std::size_t i = 0; i < layout.names.size(); ++i) {
    // The cut text's own name is not a field: its pieces stand in its place, so check_known
    // refuses that name unless a piece also bears it.
    if (static_cast<int>(i) != layout.text_value) {
      field_names_.emplace_back(layout.names[i]);
      continue;
    }
    for (const TextPiece& piece : pieces_) field_names_.push_back(piece.name);
  }
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// The layout's kinds in its order, and a cut text that reaches the end of
// its last named field.
bool FieldsForm::has_shape(std::span<const SlotValue> values) const {
  const std::string_view letters = layout_.descriptor;
  // Guards the indexing below. More values than letters are allowed; write puts the surplus under
  // "more".
  if (values.size() < letters.size()) return false;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (values[i].kind != kind_of_letter(letters[i])) return false;
  }
  if (pieces_.empty()) return true;
  // The open-ended last piece starts right after the last named field. If it starts at 117, the
  // text needs at least 116 characters, and with exactly 116 that piece is empty.
  const auto cut_end = static_cast<std::size_t>(pieces_.back().position - 1);
  return values[layout_.text_value].text.size() >= cut_end;
}

bool FieldsForm::write(std::span<const SlotValue> values, ordered_json& line) const {
  if (!has_shape(values)) return false;
  const std::string_view letters = layout_.descriptor;
  // Filled apart from line, which is touched only once the fields are complete. The ordered object
  // keeps them in the record's order.
  ordered_json fields = ordered_json::object();
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (static_cast<int>(i) != layout_.text_value) {
      fields[std::string(layout_.names[i])] = field_value(values[i]);
      continue;
    }
    const std::string_view text = values[i].text;
    for (const TextPiece& piece : pieces_) {
      const std::size_t length =
          piece.length == TextPiece::kRest ? std::string_view::npos : piece.length;
      // The cut is made before the conversion to UTF-8, since positions count the record's own
      // bytes and a converted character can take more than one. substr throws when its start lies
      // past the end of the text, which has_shape has ruled out.
      fields[piece.name] = bytes_to_utf8(text.substr(piece.position - 1, length));
    }
  }
  line["fields"] = std::move(fields);
  if (values.size() > letters.size()) {
    ordered_json more = ordered_json::array();
    for (const SlotValue& value : values.subspan(letters.size())) {
      more.push_back(ordered_json(value_to_json(value)));
    }
    line["more"] = std::move(more);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// Every member of fields is a field of the layout.
void FieldsForm::check_known(const json& fields) const {
  // Runs before any field is looked up, so a misspelt name is reported as unknown with the list of
  // valid ones, not as a missing field.
  for (const auto& [key, value] : fields.items()) {
    if (std::find(field_names_.begin(), field_names_.end(), key) != field_names_.end()) continue;
    std::string names;
    for (const std::string& name : field_names_) names += (names.empty() ? "" : ", ") + name;
    throw ToolError("unknown field " + krz::quoted(key) + " (the fields are " + names + ")");
  }
}

// The reverse of the cutting in write: the pieces are joined in text order, and each must be
// present, even an unnamed or empty one.
std::string FieldsForm::cut_text(const json& fields) const {
  std::string text;
  for (const TextPiece& piece : pieces_) {
    const auto member = fields.find(piece.name);
    if (member == fields.end()) throw ToolError(field_subject(piece.name) + " missing");
    const std::string bytes =
        value_of_kind(SlotValue::Kind::kString, *member, field_subject(piece.name)).text;
    // A fixed piece must have its exact length: a 7-character field given 6 would move everything
    // behind it one place forward. Only the last piece may vary, limited by check_fit alone.
    if (piece.length != TextPiece::kRest &&
        bytes.size() != static_cast<std::size_t>(piece.length)) {
      throw ToolError(field_subject(piece.name) + " has " + std::to_string(bytes.size()) +
                      " characters; its position, " + place_of(piece) + ", holds " +
                      std::to_string(piece.length));
    }
    text += bytes;
  }
  return text;
}

std::vector<OwnedValue> FieldsForm::read(const json& fields, const json* more,
                                         std::size_t record_length) const {
  if (!fields.is_object()) throw ToolError("\"fields\" is an object");
  check_known(fields);
  std::vector<OwnedValue> values;
  // The values are collected in layout order, whatever the order of the members in the JSON,
  // because a value's place in the record is its index.
  for (std::size_t i = 0; i < layout_.names.size(); ++i) {
    if (static_cast<int>(i) == layout_.text_value) {
      OwnedValue text;
      text.kind = SlotValue::Kind::kString;
      text.text = cut_text(fields);
      values.push_back(std::move(text));
      continue;
    }
    const auto member = fields.find(layout_.names[i]);
    if (member == fields.end()) throw ToolError(field_subject(layout_.names[i]) + " missing");
    values.push_back(value_of_kind(kind_of_letter(layout_.descriptor[i]), *member,
                                   field_subject(layout_.names[i])));
  }
  if (more != nullptr) append_more(*more, values);
  // Comes after "more" is appended, since those values take up room in the record too.
  if (record_length > 0) check_fit(values, record_length);
  return values;
}

// A record too small for its values: the field that crosses its end is
// named, for a cut text the stretch of it that does.
void FieldsForm::check_fit(const std::vector<OwnedValue>& values, std::size_t record_length) const {
  std::vector<SlotValue> views;
  for (const OwnedValue& value : values) views.push_back(value.view());
  const std::size_t total = krz::encoded_size(views);
  if (total <= record_length) return;
  // Adds up the sizes to find the first value that ends beyond the record. With sizes 10, 20 and
  // 15 in 40 bytes the ends are 10, 30 and 45, so the third is named, with start 30. Ending
  // exactly at the limit still fits.
  std::size_t start = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const std::size_t end = start + krz::encoded_size(std::span(&views[i], 1));
    if (end > record_length) {
      throw ToolError(field_at(i, start, record_length) + " runs past the end of the " +
                      std::to_string(record_length) + "-byte record: the fields take " +
                      std::to_string(total) + " bytes");
    }
    start = end;
  }
}

// Value i, whose tag stands at byte start of the slot; for a cut text, the
// stretch of it in which byte limit falls.
std::string FieldsForm::field_at(std::size_t i, std::size_t start, std::size_t limit) const {
  // With three names in the layout, index 3 is "more value 1".
  if (i >= layout_.names.size())
    return "more value " + std::to_string(i - layout_.names.size() + 1);
  if (static_cast<int>(i) != layout_.text_value) return field_subject(layout_.names[i]);
  using namespace krz::slot_layout;
  // The characters stand behind the value's tag and length, so piece positions count from here,
  // not from start.
  const std::size_t first_character = start + kTagSize + kStringLengthSize;
  // Remains the answer when the record ends before the text's first character, within the tag or
  // the length.
  std::string_view name = pieces_.front().name;
  for (const TextPiece& piece : pieces_) {
    if (first_character + static_cast<std::size_t>(piece.position - 1) < limit) name = piece.name;
  }
  return field_subject(name);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

FileFields::FileFields(const krz::catalogue::NamedFile& file) : records_(*file.records) {
  // Without a header layout header_ stays empty, and of_record then gives record 1 the same form
  // as the others.
  if (file.header != nullptr) header_.emplace(*file.header);
}

}  // namespace krzdata
