// The names of the values of the catalogue's record layouts, so that a
// station's records can be shown and edited field by field.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "datafiles/catalogue.hpp"

namespace krz::catalogue {

// A layout with a name for each of its values. One string value may be cut
// at the named positions of its text; the value's own name then stands for
// the whole text only.
inline constexpr int kNoText = -1;

struct NamedLayout {
  std::string_view descriptor;              // one letter per value
  std::span<const std::string_view> names;  // one per letter
  int text_value = kNoText;                 // the value (0-based) cut at text_fields
  std::span<const TextField> text_fields;
};

// The named layouts of one file: record 1 may be a header of its own (PMAS),
// every other record (every line of a sequential file) has the same layout.
struct NamedFile {
  const NamedLayout* header = nullptr;
  const NamedLayout* records = nullptr;

  const NamedLayout& of_record(std::size_t record) const {
    return record == 1 && header != nullptr ? *header : *records;
  }
};

// The named layouts of a file of the catalogue; nothing for any other file.
std::optional<NamedFile> named_file(std::string_view bare_name);

// Where a named field lies in a record: its value (0-based) and, for a
// field cut from that value's text, the cut; the name as the layout gives it.
struct FieldPlace {
  std::string_view name;
  std::size_t value = 0;
  const TextField* cut = nullptr;  // nothing: the whole value
};

// The field of the layout with that name (a value's or a cut's); nothing
// when the layout has none.
std::optional<FieldPlace> field_named(const NamedLayout& layout, std::string_view name);

// The whole value (0-based) of the layout, under its name.
FieldPlace value_field(const NamedLayout& layout, std::size_t value);

}  // namespace krz::catalogue
