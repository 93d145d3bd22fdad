// Archived records made back into their slots, checked against the line the
// purge wrote for them.
#include "archived_record.hpp"

#include "datafiles/catalogue.hpp"
#include "datafiles/field_names.hpp"
#include "purgefiles/archive_line.hpp"
#include "runtime/record_slot.hpp"
#include "shared/json_values.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
namespace keys = krz::archive_keys;
using krz::SlotValue;
using nlohmann::json;

// The reasons reason_of can recognise. A line whose reason is not among them is refused by
// archived_record, so a new DropReason must be added here before its records can be read back.
constexpr krz::DropReason kReasons[] = {krz::DropReason::kPatientCleared,
                                        krz::DropReason::kBeforeChainStart,
                                        krz::DropReason::kUnreached};

// Being noreturn, it lets the callers go on after their checks as if the condition held, as
// archived_record does when it dereferences reason.
[[noreturn]] void refuse(const std::string& archive_file, const ArchiveLine& line,
                         const std::string& what) {
  throw ToolError(archive_file + ", line " + std::to_string(line.number) + ": " + what);
}

std::string text_member(const json& value, std::string_view key) {
  const auto member = value.find(key);
  // A missing member and one of another type both come back as empty text, and the callers' own
  // comparisons and length checks then turn that down.
  if (member == value.end() || !member->is_string()) return {};
  return member->get<std::string>();
}

// 0: TRANSREC, 1: TRANSRC2; -1 for any other file.
int transaction_file_of(const json& value) {
  const std::string file = text_member(value, keys::kFile);
  for (int f = 0; f < 2; ++f) {
    if (file == catalogue::transaction_file(f).old_file.name) return f;
  }
  return -1;
}

std::vector<std::uint8_t> slot_from_fields(const json& fields, int file,
                                           const std::string& subject) {
  const catalogue::NamedLayout& layout =
      *catalogue::named_file(catalogue::transaction_file(file).old_file.name)->records;
  // Equal counts here and the lookup of each layout name below together prove an exact match. With
  // three names and three members, one foreign member means one layout name is not found.
  if (!fields.is_object() || fields.size() != layout.names.size()) {
    throw ToolError(subject + " holds other fields than its file's layout");
  }
  std::vector<OwnedValue> owned;
  for (std::size_t i = 0; i < layout.names.size(); ++i) {
    const std::string name(layout.names[i]);
    const auto member = fields.find(name);
    if (member == fields.end()) throw ToolError(subject + " has no field \"" + name + "\"");
    // The descriptor's letter at i gives the kind of the name at i. Upper-casing makes both cases
    // of a letter the same kind.
    owned.push_back(value_of_kind(static_cast<SlotValue::Kind>(std::toupper(layout.descriptor[i])),
                                  *member, "field \"" + name + "\""));
  }
  std::vector<SlotValue> views;
  // Views are taken in a second loop, once owned has stopped growing: a vector that reallocates
  // moves its elements, and a view into one would not survive that. owned must also outlive the
  // encoding.
  for (const OwnedValue& v : owned) views.push_back(v.view());
  std::vector<std::uint8_t> slot(
      static_cast<std::size_t>(catalogue::transaction_file(file).old_file.record_length));
  // The size is checked before encoding, so values too long for the record are reported and not
  // written into the slot.
  if (krz::encoded_size(views) > slot.size()) throw ToolError(subject + " does not fit its record");
  krz::encode_slot(views, slot);
  return slot;
}

// Takes lower-case digits only; 'A' to 'F' give -1 and so make slot_from_hex refuse the text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<std::uint8_t> slot_from_hex(const std::string& hex, int file,
                                        const std::string& subject) {
  const auto length =
      static_cast<std::size_t>(catalogue::transaction_file(file).old_file.record_length);
  // Two digits make one byte, so a record of 4 bytes needs exactly 8. The loop below relies on
  // this when it reads hex[2 * i + 1].
  if (hex.size() != 2 * length) throw ToolError(subject + ": the slot is not a whole record");
  std::vector<std::uint8_t> slot(length);
  for (std::size_t i = 0; i < length; ++i) {
    const int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) throw ToolError(subject + ": the slot is not hexadecimal");
    // "3f" gives 3 * 16 + 15 = 63.
    slot[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return slot;
}

// The link the record holds; empty when it holds none where its layout has it.
std::string link_in(const std::vector<std::uint8_t>& slot, int file) {
  std::vector<SlotValue> values;
  const std::size_t index = catalogue::transaction_file(file).link_index();
  // A true result from decode_slot means the slot could not be decoded. The size is tested before
  // values[index] is read, since a slot of another shape may hold fewer values.
  if (krz::decode_slot(slot, values) || values.size() <= index ||
      values[index].kind != SlotValue::Kind::kString) {
    return {};
  }
  return std::string(values[index].text);
}

std::optional<krz::DropReason> reason_of(const json& value) {
  const std::string text = text_member(value, keys::kReason);
  for (krz::DropReason reason : kReasons) {
    // Compares with the text drop_reason_text gives, so the names of the reasons are not spelled
    // out a second time here.
    if (krz::drop_reason_text(reason) == text) return reason;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ArchivedRecord> archived_record(const ArchiveLine& line,
                                              const std::string& archive_file) {
  const json& value = line.value;
  const int file = transaction_file_of(value);
  // Comes before the other checks, so a line of another file is passed over and not refused.
  if (file < 0) return std::nullopt;
  const auto record = value.find(keys::kRecord);
  const std::optional<krz::DropReason> reason = reason_of(value);
  // Record numbers start at 1. The type is tested before get, which throws a JSON error of its own
  // on a value that is no number.
  if (record == value.end() || !record->is_number_integer() || record->get<std::int64_t>() < 1 ||
      !reason) {
    refuse(archive_file, line, "not the line of an archived record");
  }
  ArchivedRecord archived;
  archived.place = {file, record->get<std::int64_t>()};
  try {
    const std::string subject = "the record";
    // A line with fields is encoded by the layout; one without them must carry the slot's bytes as
    // hexadecimal.
    archived.slot = value.contains(keys::kFields)
                        ? slot_from_fields(value[keys::kFields], file, subject)
                        : slot_from_hex(text_member(value, keys::kSlot), file, subject);
  } catch (const ToolError& e) {
    // The slot helpers know neither the archive nor the line, so their message is thrown again
    // with both in front.
    refuse(archive_file, line, e.what());
  }
  std::string again;
  std::vector<SlotValue> scratch;
  // Writes the line anew from the rebuilt slot, with the file, record number, patient and reason
  // the old line gave.
  krz::append_archive_line({file, archived.place.record, archived.slot, patient_of(line), *reason},
                           scratch, again);
  // The comparison is of text, not of JSON, so a line that parses to the same values but has other
  // spacing is refused too.
  if (again != line.text) {
    refuse(archive_file, line, "the record made from it would not be the one archived");
  }
  archived.link = link_in(archived.slot, file);
  return archived;
}

std::optional<ClearedLinks> cleared_links(const ArchiveLine& line,
                                          const std::string& archive_file) {
  const json& value = line.value;
  if (text_member(value, keys::kFile) != catalogue::kPatients.name) return std::nullopt;
  const auto fields = value.find(keys::kFields);
  if (fields == value.end() || !fields->is_object()) {
    refuse(archive_file, line, "a cleared patient's line without its fields");
  }
  ClearedLinks links;
  // Pairs each member's name with the field it fills, so that one loop converts and checks the
  // four texts.
  const std::pair<const char*, std::string*> texts[] = {{"head_link", &links.head_link},
                                                        {"tail_link", &links.tail_link},
                                                        {"master_mark", &links.master_mark},
                                                        {"dates_mark", &links.dates_mark}};
  for (const auto& [name, text] : texts) {
    *text = utf8_to_bytes(text_member(*fields, name)).value_or("");
    // Catches a missing text, one of another type and one that cannot be converted, since these
    // are empty by now. The length is that of the converted bytes, not of the text in the JSON.
    if (text->size() != catalogue::kLinkLength) {
      refuse(archive_file, line, std::string("a cleared patient's line without its ") + name);
    }
  }
  const auto account = fields->find("account_value");
  // The range is tested on the 64-bit value, before the cast: 40000 is refused here, where the
  // cast alone would make it -25536.
  if (account == fields->end() || !account->is_number_integer() ||
      account->get<std::int64_t>() < INT16_MIN || account->get<std::int64_t>() > INT16_MAX) {
    refuse(archive_file, line, "a cleared patient's line without its account_value");
  }
  links.account_value = static_cast<std::int16_t>(account->get<std::int64_t>());
  return links;
}

}  // namespace krzdata
