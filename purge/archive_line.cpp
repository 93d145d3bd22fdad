// One archive line, built with the purge's small JSON writer.
#include "purge/archive_line.hpp"

#include <array>
#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "datafiles/field_names.hpp"
#include "purge/json_object.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

const catalogue::DataFile& old_file(int file) {
  return file == 0 ? catalogue::kTransactions : catalogue::kTransactions2;
}

// The link that names the record: its file's selector and six digits.
std::string link_naming(int file, std::int64_t record) {
  // Room for the link and the terminating null. Record 42 gives the file's selector followed by
  // 000042.
  char text[catalogue::kLinkLength + 1];
  std::snprintf(text, sizeof text, "%c%06lld",
                file == 0 ? catalogue::kFirstFileSelector : catalogue::kSecondFileSelector,
                static_cast<long long>(record));
  return text;
}

// Only a slot that is exactly the encoding of its layout's values is
// written as fields: the slot they encode to is the record, byte for byte.
bool holds_layout(std::span<const std::uint8_t> slot, std::string_view descriptor) {
  // Only scratch space for the check; the places found are not used.
  std::array<ValuePlace, catalogue::kMostTransactionValues> places;
  return slot_holds_exactly(slot, descriptor, places);
}

// Two digits for each byte, high half first, so that the bytes can be restored exactly: 0xA5
// becomes "a5" and 0x0F becomes "0f".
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

// Names and values are paired by position, so the layout must name at least as many fields as
// there are values. Decimals go out as text, because many JSON readers would round a number to
// binary floating point.
JsonObject fields_of(std::span<const SlotValue> values, const catalogue::NamedLayout& layout) {
  JsonObject fields;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const SlotValue& v = values[i];
    switch (v.kind) {
      case SlotValue::Kind::kString:
        fields.text(layout.names[i], v.text);
        break;
      case SlotValue::Kind::kInteger:
        fields.number(layout.names[i], v.integer);
        break;
      case SlotValue::Kind::kDecimal:
        fields.text(layout.names[i], decimal_to_plain_text(v.decimal));
        break;
    }
  }
  return fields;
}

}  // namespace

std::string_view drop_reason_text(DropReason reason) {
  switch (reason) {
    case DropReason::kPatientCleared:
      return "patient cleared";
    case DropReason::kBeforeChainStart:
      return "before the chain's start";
    case DropReason::kUnreached:
      // Leaves the switch for the return below, which also answers for a value outside the
      // enumeration.
      break;
  }
  return "unreached";
}

// values is working space lent by the caller: decode_slot fills it and fields_of reads it, so one
// vector can serve many lines.
std::string archive_line(const DroppedRecord& dropped, std::vector<SlotValue>& values) {
  using namespace archive_keys;
  const catalogue::DataFile& file = old_file(dropped.file);
  JsonObject line;
  // Patient 41 is written with master record 42. Without a positive patient number both keys are
  // still written, as null, so each line has them.
  if (dropped.patient > 0) {
    line.number(kPatient, dropped.patient).number(kPmasRecord, dropped.patient + 1);
  } else {
    line.null(kPatient).null(kPmasRecord);
  }
  line.text(kReason, drop_reason_text(dropped.reason))
      .text(kFile, file.name)
      .number(kRecord, dropped.record)
      .text(kOldLink, link_naming(dropped.file, dropped.record));
  // The catalogue must know both old files by name and hold a record layout for them, as both
  // pointers are followed unchecked.
  const catalogue::NamedLayout& layout = *catalogue::named_file(file.name)->records;
  // The exactness check comes first, so decoding is tried only on a slot that its values can
  // reproduce. If either step fails, the raw bytes go out as hex; a line carries the fields or the
  // slot, never both.
  if (holds_layout(dropped.slot, layout.descriptor) && !decode_slot(dropped.slot, values)) {
    line.object(kFields, fields_of(values, layout));
  } else {
    line.text(kSlot, hex_of(dropped.slot));
  }
  return line.str();
}

}  // namespace krz
