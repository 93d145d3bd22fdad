// One archive line, built with the purge's small JSON writer.
#include "purgefiles/archive_line.hpp"

#include <array>
#include <charconv>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_table.hpp"
#include "datafiles/field_names.hpp"
#include "purgefiles/json_object.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

// Records are dropped from the old transaction files, so layouts and archived file names are
// looked up here and not under the new files' work names.
const catalogue::DataFile& old_file(int file) {
  return catalogue::transaction_file(file).old_file;
}

// Only a slot that is exactly the encoding of its layout's values is
// written as fields: the slot they encode to is the record, byte for byte.
bool holds_layout(std::span<const std::uint8_t> slot, std::string_view descriptor) {
  // The places are needed only while the slot is checked; the caller gets just the yes or no. The
  // array is sized for the layout with the most values.
  std::array<ValuePlace, catalogue::kMostTransactionValues> places;
  return slot_holds_exactly(slot, descriptor, places);
}

// Two lowercase digits per byte, high half first, so a byte 0x3A becomes "3a" and the text is
// twice as long as the slot.
std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// The member names of a layout as they open a member: "\"link\":".
struct QuotedNames {
  // A view only: the layout's text must outlive this object, while the keys are owned copies.
  std::string_view descriptor;
  std::vector<std::string> keys;
  explicit QuotedNames(const catalogue::NamedLayout& layout) : descriptor(layout.descriptor) {
    for (std::string_view name : layout.names) keys.push_back(json_quoted(name) + ":");
  }
};

// Both tables are built once, on the first call for each, and then shared, so a key is quoted once
// and not per record. The lookups are dereferenced unchecked: the catalogue must know both old
// files and give them a records layout. Any file other than 0 gets the second table.
const QuotedNames& quoted_names(int file) {
  static const QuotedNames first(*catalogue::named_file(old_file(0).name)->records);
  static const QuotedNames second(*catalogue::named_file(old_file(1).name)->records);
  return file == 0 ? first : second;
}

// The longest 64-bit number, -9223372036854775808, takes 20 characters, so 24 always suffice and
// the conversion's error code needs no look.
void append_number(std::string& out, std::int64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Value i is written under name i, so there must be no more values than the layout has names.
// Decimals go out in quotes, which keeps their digits as text; integers go out bare.
void append_fields(std::string& out, std::span<const SlotValue> values, int file) {
  const QuotedNames& names = quoted_names(file);
  out += '{';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += names.keys[i];
    const SlotValue& v = values[i];
    switch (v.kind) {
      case SlotValue::Kind::kString:
        out += json_quoted(v.text);
        break;
      case SlotValue::Kind::kInteger:
        append_number(out, v.integer);
        break;
      case SlotValue::Kind::kDecimal:
        out += '"';
        out += decimal_to_plain_text(v.decimal);
        out += '"';
        break;
    }
  }
  out += '}';
}

// A member whose value needs no quoting of its own: a number, null, or a
// text of the catalogue.
void append_member(std::string& out, std::string_view key, std::string_view json) {
  // The last character decides the comma: right after an opening brace none is due, which also
  // works inside a nested object. The caller must have written that brace, since out may not be
  // empty here. With an empty json only the key is written, and the value must be appended next.
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
  out += json;
}

// The text goes between the quotes unescaped, so it must hold no quote, backslash or control
// character.
void append_text_member(std::string& out, std::string_view key, std::string_view text) {
  append_member(out, key, "\"");
  out += text;
  out += '"';
}

}  // namespace

// kUnreached leaves the switch for the last return, which also covers a value outside the
// enumeration.
std::string_view drop_reason_text(DropReason reason) {
  switch (reason) {
    case DropReason::kPatientCleared:
      return "patient cleared";
    case DropReason::kBeforeChainStart:
      return "before the chain's start";
    case DropReason::kUnreached:
      break;
  }
  return "unreached";
}

// Built member by member rather than through JsonObject: a purge may
// archive a million records, and the keys and the catalogue's texts need no
// quoting of their own.
void append_archive_line(const DroppedRecord& dropped, std::vector<SlotValue>& values,
                         std::string& out) {
  using namespace archive_keys;
  const catalogue::DataFile& file = old_file(dropped.file);
  out += '{';
  // Patient n has PMAS record n + 1: patient 12 is archived with pmas_record 13. Without a patient
  // both members are still written, as null, so every line has the same leading members.
  if (dropped.patient > 0) {
    append_member(out, kPatient, "");
    append_number(out, dropped.patient);
    append_member(out, kPmasRecord, "");
    append_number(out, dropped.patient + 1);
  } else {
    append_member(out, kPatient, "null");
    append_member(out, kPmasRecord, "null");
  }
  append_text_member(out, kReason, drop_reason_text(dropped.reason));
  append_text_member(out, kFile, file.name);
  append_member(out, kRecord, "");
  append_number(out, dropped.record);
  append_text_member(out, kOldLink, link_naming({dropped.file, dropped.record}));
  // The exact check comes first, and decoding is tried only on a slot that passes it. If either
  // refuses, the whole slot goes out in hex instead.
  if (holds_layout(dropped.slot, quoted_names(dropped.file).descriptor) &&
      !decode_slot(dropped.slot, values)) {
    append_member(out, kFields, "");
    append_fields(out, values, dropped.file);
  } else {
    append_text_member(out, kSlot, hex_of(dropped.slot));
  }
  out += '}';
}

void append_cleared_line(const ClearedPatient& cleared, std::string& out) {
  using namespace archive_keys;
  out += '{';
  append_member(out, kPatient, "");
  append_number(out, cleared.patient);
  append_member(out, kPmasRecord, "");
  append_number(out, cleared.patient + 1);
  append_text_member(out, kReason, drop_reason_text(DropReason::kPatientCleared));
  append_text_member(out, kFile, catalogue::kPatients.name);
  append_member(out, kRecord, "");
  append_number(out, cleared.patient + 1);
  // Passing the brace as the value leaves out ending in '{', so the first link gets no comma. The
  // "}}" at the end closes the fields and then the line.
  append_member(out, kFields, "{");
  // Pointers spare copies of the strings. Unlike the catalogue's texts, these values come from the
  // patient, so each is quoted properly.
  const std::pair<std::string_view, const std::string*> links[] = {
      {"head_link", &cleared.head_link},
      {"tail_link", &cleared.tail_link},
      {"master_mark", &cleared.master_mark},
      {"dates_mark", &cleared.dates_mark}};
  for (const auto& [name, link] : links) append_member(out, name, json_quoted(*link));
  append_member(out, "account_value", "");
  append_number(out, cleared.account_value);
  out += "}}";
}

// line_ is emptied but kept between calls, so its memory is reused. The line end is added here
// because the compressed lines take whole lines only.
void ClearingLines::push_back(const ClearedPatient& cleared) {
  line_.clear();
  append_cleared_line(cleared, line_);
  line_ += '\n';
  lines_.append(line_);
}

}  // namespace krz
