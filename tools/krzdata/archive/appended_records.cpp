// Numbering and relinking the records a restore appends.
#include "appended_records.hpp"

#include <algorithm>

#include "datafiles/catalogue.hpp"
#include "runtime/record_slot.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {

namespace catalogue = krz::catalogue;
using krz::SlotValue;
using Kind = RestoreSource::Kind;

// decode_slot returns true when the slot cannot be read. What it fills in are views, so each text
// is copied into an owned string that stays valid after the slot is gone.
std::vector<OwnedValue> values_of(std::span<const std::uint8_t> slot, const std::string& what) {
  std::vector<SlotValue> views;
  if (krz::decode_slot(slot, views)) throw ToolError(what + " is damaged");
  std::vector<OwnedValue> values;
  for (const SlotValue& v : views)
    values.push_back({v.kind, std::string(v.text), v.integer, v.decimal});
  return values;
}

// The size is checked before the slot is made and encoded. The views borrow their bytes from the
// values, which must stay unchanged until encode_slot returns.
Slot slot_of(const std::vector<OwnedValue>& values, std::size_t length, const std::string& what) {
  std::vector<SlotValue> views;
  for (const OwnedValue& v : values) views.push_back(v.view());
  if (krz::encoded_size(views) > length) throw ToolError(what + " would not fit its record");
  Slot slot(length);
  krz::encode_slot(views, slot);
  return slot;
}

namespace {

// The slot with the link in place of its own.
Slot relinked(const ArchivedRecord& record, const std::string& link) {
  const std::string what = "the archived " + krz::link_naming(record.place);
  std::vector<OwnedValue> values = values_of(record.slot, what);
  const std::size_t index = catalogue::transaction_file(record.place.file).link_index();
  // A slot can decode well and still have too few values, or something other than a string where
  // the link belongs. Both are refused before the value is touched.
  if (values.size() <= index || values[index].kind != SlotValue::Kind::kString) {
    throw ToolError(what + " holds no link to renumber");
  }
  values[index].text = link;
  return slot_of(values, record.slot.size(), what);
}

}  // namespace

// Two passes, because a link needs the number of the record after it, which may lie in the other
// file. With first numbers 10 and 20 and records in files 0, 1, 0, the places are 10, 20 and 11,
// and the next free numbers 12 and 21.
Appended append_at(const RestoreSource& source, const std::int64_t (&first)[2],
                   const std::string& chain_kept) {
  Appended a;
  a.next_free[0] = first[0];
  a.next_free[1] = first[1];
  for (const ArchivedRecord& record : source.records) {
    const int file = record.place.file;
    const std::int64_t number = a.next_free[file]++;
    if (number > catalogue::kHighestLinkNumber) {
      throw ToolError(std::string(catalogue::transaction_file(file).old_file.name) +
                      " would need record " + std::to_string(number) + ", and a link names at " +
                      "most 999,999: a full purge renumbers the files first");
    }
    a.places.push_back({file, number});
  }
  for (std::size_t i = 0; i < source.records.size(); ++i) {
    const ArchivedRecord& record = source.records[i];
    const bool last = i + 1 == source.records.size();
    // Only the last record has no successor to name. The others keep the first character of their
    // old link and take the successor's new number.
    const std::string link =
        !last ? std::string(krz::Link(record.link[0], a.places[i + 1].record).text().view())
        : source.kind == Kind::kInFront ? chain_kept
                                        : record.link;
    a.slots.push_back(relinked(record, link));
  }
  return a;
}

// With first 11 and two records planned, a count of 10 is kNone and 12 with equal bytes is
// kPlanned. A count of 11 or 13 is kOther, whatever the bytes are.
Tail tail_of(const Appended& a, int file, std::int64_t first, const RecordView& view) {
  const auto count = static_cast<std::int64_t>(view.record_count());
  if (count == first - 1) return Tail::kNone;
  std::int64_t planned = 0;
  for (std::size_t i = 0; i < a.places.size(); ++i) {
    if (a.places[i].file != file) continue;
    ++planned;
    const auto record = static_cast<std::size_t>(a.places[i].record);
    // Tested before the slot is fetched, so that no record past the end of the file is asked for.
    if (a.places[i].record > count) return Tail::kOther;
    const auto slot = view.slot(record);
    if (!std::equal(slot.begin(), slot.end(), a.slots[i].begin(), a.slots[i].end())) {
      return Tail::kOther;
    }
  }
  return count == first - 1 + planned ? Tail::kPlanned : Tail::kOther;
}

// A damaged or too short slot gives an empty link here, where values_of would throw.
std::string link_in(const Slot& slot, int file) {
  std::vector<SlotValue> values;
  const std::size_t index = catalogue::transaction_file(file).link_index();
  if (krz::decode_slot(slot, values) || values.size() <= index) return {};
  return std::string(values[index].text);
}

}  // namespace krzdata
