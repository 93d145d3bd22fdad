// The fields form of records: each value under the name its layout gives it
// in the catalogue, a text cut at its named positions with the unnamed
// stretches between them kept, so that nothing of the record is lost.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datafiles/field_names.hpp"
#include "runtime/record_slot.hpp"
#include "shared/json_values.hpp"

namespace krzdata {

// One stretch of a cut text: a named field, or the unnamed characters
// between two of them ("text_117"), or after the last ("text_195").
struct TextPiece {
  std::string name;
  int position = 1;  // 1-based
  int length = 0;    // kRest: every character from position on
  static constexpr int kRest = -1;
};

// The fields of one named layout.
class FieldsForm {
 public:
  explicit FieldsForm(const krz::catalogue::NamedLayout& layout);

  // Puts "fields" (and "more" for values past the layout) into line when
  // the values have the layout's shape: its kinds in its order, and a cut
  // text that reaches past its last named field. False, and line as it was,
  // otherwise; such a record keeps the values form.
  bool write(std::span<const krz::SlotValue> values, nlohmann::ordered_json& line) const;

  // The values that a line's "fields" (and "more", which may be null) give.
  // record_length 0 sets no limit. ToolError naming the field that is
  // missing, unknown, of the wrong kind or does not fit its position.
  std::vector<OwnedValue> read(const nlohmann::json& fields, const nlohmann::json* more,
                               std::size_t record_length) const;

 private:
  bool has_shape(std::span<const krz::SlotValue> values) const;
  void check_known(const nlohmann::json& fields) const;
  std::string cut_text(const nlohmann::json& fields) const;
  void check_fit(const std::vector<OwnedValue>& values, std::size_t record_length) const;
  std::string field_at(std::size_t value, std::size_t start, std::size_t limit) const;

  krz::catalogue::NamedLayout layout_;
  std::vector<TextPiece> pieces_;         // of the cut text, in text order
  std::vector<std::string> field_names_;  // every field, in the record's order
};

// The fields forms of one file of the catalogue, record by record.
class FileFields {
 public:
  explicit FileFields(const krz::catalogue::NamedFile& file);
  const FieldsForm& of_record(std::size_t record) const {
    return record == 1 && header_ ? *header_ : records_;
  }

 private:
  std::optional<FieldsForm> header_;
  FieldsForm records_;
};

}  // namespace krzdata
