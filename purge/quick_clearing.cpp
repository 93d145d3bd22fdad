// The quick purge's visit of a patient on its records' cached slots.
#include "purge/quick_clearing.hpp"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "datafiles/catalogue.hpp"
#include "datafiles/mark_rules.hpp"
#include "purge/statements.hpp"
#include "runtime/exact_slot.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

using namespace statements;
using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kLinkLength,
    catalogue::kNoLink;

// An ACCOUNTS record as the stations keep it: the account value and its
// text. The clearing writes the value alone and keeps the text.
constexpr const char* kAccountRecordLayout = "is";
// Either way the account value comes first, an integer: its zero is two
// zero bytes.
static_assert(kAccountRecordLayout[0] == 'i' && catalogue::kAccountsLayout[0] == 'i');

std::string_view text_at(std::span<const std::uint8_t> slot, const ValuePlace& place) {
  return {reinterpret_cast<const char*>(slot.data()) + place.offset, place.size};
}

// Whether a rewrite of a text's links keeps its length: it holds the last
// link it rewrites and no character past those the rewrite keeps.
bool rewrite_keeps_length(const ValuePlace& text, int last_link_position, int kept_length) {
  return text.size >= static_cast<std::size_t>(last_link_position + kLinkLength - 1) &&
         text.size <= static_cast<std::size_t>(kept_length);
}

void put_no_link(std::span<std::uint8_t> slot, std::size_t at) {
  std::memcpy(slot.data() + at, kNoLink.data(), kLinkLength);
}

}  // namespace

QuickClearing::Visit QuickClearing::visit(std::int32_t record) {
  if (statements_only()) return Visit::kStatements;
  line(183);
  const std::span<const std::uint8_t> patient = channels_.peek_record(kPatients.channel, record);
  std::array<ValuePlace, 1> patient_place;
  if (patient.empty() || !slot_holds_layout<catalogue::kPatientLayout>(patient, patient_place)) {
    return Visit::kStatements;
  }
  const std::string_view text = text_at(patient, patient_place[0]);
  // Lines 184 to 187 take the links and the mark mode out of the text.
  line(184);
  line(185);
  line(186);
  line(187);
  const std::string_view head = mid_view(text, catalogue::kHeadLinkPosition, kLinkLength);
  if (head == kNoLink || text == catalogue::kDeletedPatient) return Visit::kSkipped;

  line(189);
  const std::int32_t dates_record = record - 1;
  const std::span<const std::uint8_t> dates = channels_.peek_record(kDates.channel, dates_record);
  std::array<ValuePlace, 4> dates_places;
  // A DATES text that the rewrite would cut or lengthen is left to the
  // statements.
  if (dates.empty() || !slot_holds_layout<catalogue::kDatesLayout>(dates, dates_places) ||
      !rewrite_keeps_length(dates_places[0], catalogue::kDatesMarkPosition,
                            catalogue::kDatesTextLength)) {
    return Visit::kStatements;
  }
  line(190);
  const std::string_view dates_mark =
      mid_view(text_at(dates, dates_places[0]), catalogue::kDatesMarkPosition, kLinkLength);
  if (!mark_rules::clears_patient(mid_view(text, catalogue::kMarkModePosition, 1),
                                  mid_view(text, catalogue::kMasterMarkPosition, kLinkLength),
                                  dates_mark)) {
    return Visit::kKept;
  }
  const std::size_t dates_mark_at = dates_places[0].offset + catalogue::kDatesMarkPosition - 1;
  empty_account(dates_record);
  put_no_link(channels_.change_record(kDates.channel, dates_record), dates_mark_at);
  return Visit::kCleared;
}

// The account value 0 written over value 1: in place when the record holds
// exactly a value (and its text), else by the statement's write.
void QuickClearing::empty_account(std::int32_t record) {
  const std::span<const std::uint8_t> slot = channels_.peek_record(kAccounts.channel, record);
  std::array<ValuePlace, 2> places;
  if (!slot.empty() && (slot_holds_layout<kAccountRecordLayout>(slot, places) ||
                        slot_holds_layout<catalogue::kAccountsLayout>(slot, places))) {
    const std::span<std::uint8_t> changed = channels_.change_record(kAccounts.channel, record);
    std::memset(changed.data() + places[0].offset, 0, slot_layout::kIntegerSize);
    return;
  }
  channels_.write_record(kAccounts.channel, record, catalogue::kAccountsLayout, {std::int16_t{0}});
}

bool QuickClearing::empty_patient_links(std::int32_t record) {
  if (statements_only()) return false;
  const std::span<const std::uint8_t> slot = channels_.peek_record(kPatients.channel, record);
  std::array<ValuePlace, 1> place;
  if (slot.empty() || !slot_holds_layout<catalogue::kPatientLayout>(slot, place) ||
      !rewrite_keeps_length(place[0], catalogue::kMasterMarkPosition,
                            catalogue::kPatientTextLength)) {
    return false;
  }
  const std::span<std::uint8_t> changed = channels_.change_record(kPatients.channel, record);
  for (const int position : {catalogue::kHeadLinkPosition, catalogue::kTailLinkPosition,
                             catalogue::kMasterMarkPosition}) {
    put_no_link(changed, place[0].offset + static_cast<std::size_t>(position) - 1);
  }
  return true;
}

}  // namespace krz
