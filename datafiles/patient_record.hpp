// A patient's records as the verification and krzdata read them: how many
// patients PMAS's header counts, a patient's PMAS text with the fields of it
// the purge reads, and the dates mark of the patient's DATES text.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "runtime/exact_slot.hpp"
#include "runtime/record_slot.hpp"
#include "values/decimal.hpp"

namespace krz {

// ---------------------------------------------------------------------------
// The patients the header counts
// ---------------------------------------------------------------------------

// Header value 3, the next free PMAS record, as record 1 holds it; none when
// the record cannot be decoded or the value is not a Decimal.
std::optional<Decimal> next_free_patient(std::span<const std::uint8_t> header,
                                         std::vector<SlotValue>& values);

// The last PMAS record the purge's loop over the patients visits: it visits
// record 2, 3, ... while the record is at most the next free record less
// one, compared as Decimals, as the program's counted loop compares them
// (so a value of 5.5 stops it after record 4). No further than beyond; 1
// when it visits none.
std::int64_t last_patient_record(const Decimal& next_free, std::int64_t beyond);

// ---------------------------------------------------------------------------
// A patient's PMAS text and DATES mark
// ---------------------------------------------------------------------------

// The text a patient's PMAS record holds first, and the fields of it the
// purge reads, cut as the purge cuts them (shorter where the text ends
// sooner). Views of the slot or of the values it was read into.
struct PatientRecord {
  std::string_view text;

  bool deleted() const { return text == catalogue::kDeletedPatient; }
  std::string_view head() const { return link_at(catalogue::kHeadLinkPosition); }
  std::string_view tail() const { return link_at(catalogue::kTailLinkPosition); }
  std::string_view master_mark() const { return link_at(catalogue::kMasterMarkPosition); }
  std::string_view mark_mode() const {
    return catalogue::field_at(text, catalogue::kMarkModePosition, 1);
  }
  // A patient with transactions: neither deleted nor with the head "0000000".
  bool has_chain() const { return !deleted() && head() != catalogue::kNoLink; }

 private:
  std::string_view link_at(int position) const {
    return catalogue::field_at(text, position, catalogue::kLinkLength);
  }
};

// A field of a patient's PMAS text or DATES text as the purge cuts it (a
// link, or the mark mode): at most seven characters, held in place, so that
// the fields outlive the slot they were read from without the heap.
class TextFieldCopy {
 public:
  TextFieldCopy() = default;
  explicit TextFieldCopy(std::string_view field) { assign(field); }
  void assign(std::string_view field) {
    assert(field.size() <= chars_.size());
    size_ = static_cast<std::uint8_t>(field.size());
    // A whole link, nearly every field, in one copy of its known size.
    if (field.size() == chars_.size()) {
      std::memcpy(chars_.data(), field.data(), chars_.size());
    } else {
      std::copy(field.begin(), field.end(), chars_.begin());
    }
  }
  std::string_view view() const { return {chars_.data(), size_}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const TextFieldCopy& a, std::string_view b) { return a.view() == b; }

 private:
  std::array<char, catalogue::kLinkLength> chars_{};
  std::uint8_t size_ = 0;
};

// The fields of a patient's PMAS text that the verification reads, copied.
struct PatientFields {
  bool deleted = false;
  TextFieldCopy head, tail, master_mark, mark_mode;
  explicit PatientFields(const PatientRecord& record)
      : deleted(record.deleted()),
        head(record.head()),
        tail(record.tail()),
        master_mark(record.master_mark()),
        mark_mode(record.mark_mode()) {}
};

// The patient text of a PMAS record's slot: taken from its place when the
// slot holds exactly a patient text, else decoded into values. None when the
// record holds no text first (damaged, empty, or another kind of value).
inline std::optional<PatientRecord> read_patient_record(std::span<const std::uint8_t> slot,
                                                        std::vector<SlotValue>& values);

// The dates mark of a DATES record's slot whose first value is its text;
// none when it holds no text first.
inline std::optional<std::string_view> read_dates_mark(std::span<const std::uint8_t> slot,
                                                       std::vector<SlotValue>& values);

// Defined here: the verification reads every patient's records by them.
namespace patient_record_detail {

// The first value of a slot when it is a text: from its place when the slot
// holds exactly Layout, else decoded.
template <const char* const& Layout>
inline std::optional<std::string_view> first_text(std::span<const std::uint8_t> slot,
                                                  std::vector<SlotValue>& values) {
  std::array<ValuePlace, std::string_view(Layout).size()> places;
  if (slot_holds_layout<Layout>(slot, places)) {
    return std::string_view(reinterpret_cast<const char*>(slot.data()) + places[0].offset,
                            places[0].size);
  }
  if (decode_slot(slot, values) || values.empty() || values[0].kind != SlotValue::Kind::kString) {
    return std::nullopt;
  }
  return values[0].text;
}

}  // namespace patient_record_detail

inline std::optional<PatientRecord> read_patient_record(std::span<const std::uint8_t> slot,
                                                        std::vector<SlotValue>& values) {
  const auto text = patient_record_detail::first_text<catalogue::kPatientLayout>(slot, values);
  if (!text) return std::nullopt;
  return PatientRecord{*text};
}

inline std::optional<std::string_view> read_dates_mark(std::span<const std::uint8_t> slot,
                                                       std::vector<SlotValue>& values) {
  const auto text = patient_record_detail::first_text<catalogue::kDatesLayout>(slot, values);
  if (!text) return std::nullopt;
  return catalogue::field_at(*text, catalogue::kDatesMarkPosition, catalogue::kLinkLength);
}

}  // namespace krz
