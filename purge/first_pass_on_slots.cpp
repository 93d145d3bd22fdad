// A full purge's patient whose PMAS and DATES records hold exactly their
// layout, visited on the records' cached slots: the statements of lines 183
// to 245 on the texts where the records hold them, with the same line
// numbers stored, the same chain numbered, the same totals counted in the
// same order and the same POINTER line written. No program variable is
// assigned: nothing after the visit reads what the statements would have
// left in them, as every visit reads its patient afresh. Any other record
// is left to the statements, which stay the definition and report whatever
// is wrong.
#include <array>
#include <cassert>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "purge/first_pass.hpp"
#include "purge/pointer_line.hpp"
#include "purge/statements.hpp"
#include "purge/work_files.hpp"
#include "purgefiles/purge_totals.hpp"
#include "runtime/exact_slot.hpp"

namespace krz {
namespace {

using namespace statements;
using catalogue::kDates, catalogue::kPatients, catalogue::kLinkLength, catalogue::kNoLink;

std::string_view text_at(std::span<const std::uint8_t> slot, const ValuePlace& place) {
  return {reinterpret_cast<const char*>(slot.data()) + place.offset, place.size};
}

}  // namespace

// Lines 183 to 190 on the slots: kStatements, nothing stored but the line
// of the first record that does not hold exactly its layout, which the
// statements then read again from line 183 on.
FirstPass::SlotRead FirstPass::read_patient_slots(std::int32_t record, SlotPatient& patient) {
  if (StatementsOnly::on()) return SlotRead::kStatements;
  line(183);
  const std::span<const std::uint8_t> pmas = channels_.peek_record(kPatients.channel, record);
  std::array<ValuePlace, 1> pmas_place;
  if (pmas.empty() || !slot_holds_layout<catalogue::kPatientLayout>(pmas, pmas_place)) {
    return SlotRead::kStatements;
  }
  const std::string_view text = text_at(pmas, pmas_place[0]);
  line(184);
  patient.head = mid_view(text, catalogue::kHeadLinkPosition, kLinkLength);
  line(185);
  patient.tail = mid_view(text, catalogue::kTailLinkPosition, kLinkLength);
  line(186);
  patient.master_mark = mid_view(text, catalogue::kMasterMarkPosition, kLinkLength);
  line(187);
  patient.mark_mode = mid_view(text, catalogue::kMarkModePosition, 1);
  if (patient.head == kNoLink || text == catalogue::kDeletedPatient) return SlotRead::kSkipped;

  line(189);
  const std::span<const std::uint8_t> dates = channels_.peek_record(kDates.channel, record - 1);
  std::array<ValuePlace, 4> dates_places;
  if (dates.empty() || !slot_holds_layout<catalogue::kDatesLayout>(dates, dates_places)) {
    return SlotRead::kStatements;
  }
  line(190);
  patient.dates_mark =
      mid_view(text_at(dates, dates_places[0]), catalogue::kDatesMarkPosition, kLinkLength);
  return SlotRead::kRead;
}

bool FirstPass::is_cleared(const SlotPatient& patient) {
  return mark_rules::clears_patient(patient.mark_mode, patient.master_mark, patient.dates_mark);
}

// purge_patient's visit of a full purge on the slots; false leaves the
// patient to the statements.
bool FirstPass::purged_on_slots() {
  const std::int32_t record = patient_record_;
  SlotPatient patient;
  // A patient left to the statements is not visited here; one skipped is.
  const SlotRead read = read_patient_slots(record, patient);
  if (read != SlotRead::kRead) return read == SlotRead::kSkipped;
  if (is_cleared(patient)) {
    // clear_patient's, under line 190.
    note_cleared(record);
    assert(work_files_.may_be_written());
    write_pointer_line({kNoLink, kNoLink, kNoLink, kNoLink});
    totals_.count_cleared();
    return true;
  }
  totals_.count_kept();
  const RetainedOnSlots retained = retain_chain_on_slots(*numbering_, patient, true);
  line(245);
  assert(work_files_.may_be_written());
  const auto mark = [&](mark_rules::NewMark which) {
    return which == mark_rules::NewMark::kNewHead ? retained.links.head.view()
                                                  : numbering_->moved_mark().view();
  };
  write_pointer_line({retained.links.head.view(), retained.links.tail.view(),
                      mark(retained.master_mark), mark(retained.dates_mark)});
  return true;
}

// The patient's line with the record as the loop counts it.
void FirstPass::write_pointer_line(const PatientLinks& links) {
  if (record_counted_) {
    krz::write_pointer_line(channels_, patient_record_, record_digits_, links);
  } else {
    krz::write_pointer_line(channels_, pmas_record_, links);
  }
}

// number_ahead's visit on the slots; false leaves the patient to the
// statements.
bool FirstPass::numbered_ahead_on_slots(ChainNumbering& ahead) {
  SlotPatient patient;
  // A patient left to the statements is not visited here; one skipped is.
  const SlotRead read = read_patient_slots(patient_record_, patient);
  if (read != SlotRead::kRead) return read == SlotRead::kSkipped;
  if (!is_cleared(patient)) retain_chain_on_slots(ahead, patient, false);
  return true;
}

// retain_chain on the texts: the start chosen as the marks' rules choose
// it, the chain numbered from it, and which link each mark takes.
FirstPass::RetainedOnSlots FirstPass::retain_chain_on_slots(ChainNumbering& numbering,
                                                            const SlotPatient& patient,
                                                            bool counted) {
  const mark_rules::Marks marks =
      mark_rules::marks_in_force(patient.mark_mode, patient.master_mark, patient.dates_mark);
  // What dates_mark holds from here on: the PMAS mark when it is not in force.
  const std::string_view dates_mark =
      marks.mode == mark_rules::Mode::kMasterOnly ? patient.master_mark : patient.dates_mark;
  const bool whole = keeps_whole_chain();
  if (whole && counted) totals_.count_kept_whole();
  std::string_view start = patient.head;
  if (!whole) {
    switch (mark_rules::start_without_walk(patient.head, marks)) {
      case mark_rules::Start::kHead:
        break;
      case mark_rules::Start::kMaster:
        start = patient.master_mark;
        break;
      case mark_rules::Start::kDates:
        start = dates_mark;
        break;
      case mark_rules::Start::kWalk:
        start = first_mark_on_slots(patient.master_mark, dates_mark);
        break;
    }
  }
  assert(start != kNoLink);
  RetainedOnSlots retained;
  retained.links = numbering.number_chain(start, dates_mark, patient.master_mark);
  if (!whole) {
    const mark_rules::NewMarks new_marks = mark_rules::new_marks(start, marks);
    retained.master_mark = new_marks.master;
    retained.dates_mark = new_marks.dates;
  }
  return retained;
}

// walk_to_first_mark on the texts, with its line numbers: the start.
std::string_view FirstPass::first_mark_on_slots(std::string_view master_mark,
                                                std::string_view dates_mark) {
  if (left_view(master_mark, 1) == left_view(dates_mark, 1)) line(217);
  if (master_mark == catalogue::kEndOfChain) return dates_mark;
  // A plain link equals the DATES mark exactly when it leads where the
  // mark's own plain text does: such links are compared by place.
  const ChainTable::Index marked = table_.index_of_plain_text(dates_mark);
  bool meets_dates_mark = false;
  const WalkEnd end = walk_chain(table_, table_.index_of(place_of_link(master_mark)),
                                 [&](ChainTable::Index record, ChainTable::Index next) {
                                   if (table_.file_of(record) == 0) line(224);
                                   if (next != ChainTable::kEnd && next != ChainTable::kBroken &&
                                       table_.has_plain_link(record)) {
                                     meets_dates_mark = next == marked;
                                   } else {
                                     meets_dates_mark = table_.link_text(record) == dates_mark;
                                   }
                                   return !meets_dates_mark;
                                 });
  assert(end != WalkEnd::kBroken && end != WalkEnd::kNoEnd);
  (void)end;
  return meets_dates_mark ? master_mark : dates_mark;
}

}  // namespace krz
