// The transaction rewrite: a chain copied from its start link into TRANS and
// TRANS2 with renumbered links, in batches of ten; and the patch of a
// patient's links into the PMAS and DATES records.
#include "datafiles/catalogue.hpp"
#include "purge/constants.hpp"
#include "purge/error_codes.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
using catalogue::kDates, catalogue::kPatients, catalogue::kTransactions, catalogue::kTransactions2,
    catalogue::kNewTransactions, catalogue::kNewTransactions2;

// The pieces of a patient's texts that a rewrite of its links carries:
//   DATES  1-121 | dates mark 122-128 | 129-130
//   PMAS   1-161 | head 162-168 | tail 169-175 | 176-187 | master mark 188-194 | 195-214
// A shorter text gives shorter pieces; characters past the last piece are dropped.
using catalogue::kLinkLength;
constexpr int kDatesBeforeMark = catalogue::kDatesMarkPosition - 1;
constexpr int kDatesAfterMark = catalogue::kDatesMarkPosition + kLinkLength;
constexpr int kDatesAfterMarkLength = catalogue::kDatesTextLength - kDatesAfterMark + 1;
constexpr int kPatientBeforeHead = catalogue::kHeadLinkPosition - 1;
constexpr int kPatientAfterTail = catalogue::kTailLinkPosition + kLinkLength;
constexpr int kPatientAfterTailLength = catalogue::kMasterMarkPosition - kPatientAfterTail;
constexpr int kPatientAfterMark = catalogue::kMasterMarkPosition + kLinkLength;
constexpr int kPatientAfterMarkLength = catalogue::kPatientTextLength - kPatientAfterMark + 1;
static_assert(catalogue::kTailLinkPosition == catalogue::kHeadLinkPosition + kLinkLength,
              "the tail link follows the head link directly");

}  // namespace

// The selector followed by the counter's six digits; the counter advances.
TempString PurgeRun::next_link(StrArg selector, Decimal& counter, std::string_view file_name) {
  return rt_concat(std::move(selector), take_number(counter, file_name));
}

// The counter's six digits; the counter advances. A seventh digit would be
// cut off and the link would name a wrong record, so the run stops instead.
TempString PurgeRun::take_number(Decimal& counter, std::string_view file_name) {
  if (decimal_to_long(counter) > highest_link_number) {
    rt_raise(codes::kNumbersExhausted,
             std::string(file_name) + " would need record " + decimal_to_string(counter) +
                 ", more than a six-digit link can name (patient " +
                 decimal_to_string(decimal_subtract(pmas_record, one())) + ")");
  }
  TempString digits = catalogue::six_digits(counter);
  counter = decimal_add(counter, one());
  return digits;
}

// A sound chain cannot read more records than the old files hold: one more
// means a record was read twice, so the chain loops.
void PurgeRun::count_chain_step(std::int64_t& steps) {
  if (++steps <= old_transaction_records) return;
  rt_raise(codes::kDamagedChain,
           "patient " + decimal_to_string(decimal_subtract(pmas_record, one())) +
               ": the chain does not reach END (link " + std::string(walk_link.view()) + " after " +
               std::to_string(steps - 1) + " links)");
}

void PurgeRun::copy_chain() {
  batch_count = 0;
  rt_let(walk_link, head_pointer);

  // The head's new number is taken before anything is read.
  if (same_left(head_pointer, 1, first_selector())) {
    rt_let(head_pointer, next_link(first_selector(), new_trans_next, kNewTransactions.name));
  } else {
    rt_let(head_pointer, next_link(second_selector(), new_trans2_next, kNewTransactions2.name));
  }

  std::int64_t steps = 0;
  while (!same(walk_link, end_of_chain())) {
    rt_let_part(link_file, left_view(walk_link.view(), 1));
    link_record = catalogue::link_record_number(walk_link);
    batch_count = static_cast<std::int16_t>(batch_count + 1);
    read_batch_entry(batch_count);
    count_chain_step(steps);
    line(96);
    rt_let_part(walk_link, batch_link[batch_count].view());
    line(97);
    rt_let(batch_link[batch_count], rt_concat(link_file, batch_link[batch_count]));
    if (same(walk_link, end_of_chain()) || batch_count == kBatchSize) flush_batch();
  }

  // The tail is the number last given in the new file its selector names.
  if (same_left(tail_pointer, 1, first_selector())) {
    rt_let(tail_pointer,
           catalogue::make_link(first_selector(), decimal_subtract(new_trans_next, one())));
  } else {
    rt_let(tail_pointer,
           catalogue::make_link(second_selector(), decimal_subtract(new_trans2_next, one())));
  }
}

// Reads the record that walk_link names into the batch entry.
void PurgeRun::read_batch_entry(std::int16_t j) {
  std::int32_t record = decimal_to_long(link_record);
  const int channel =
      same(link_file, first_selector()) ? kTransactions.channel : kTransactions2.channel;
  // Only the read from TRANSREC stores a number of its own: a failing read
  // from TRANSRC2 reports the number stored last before it (97 or one of the
  // batch's write-out within a chain; for its first record, a number of the
  // patient's visit or of the walk to the first mark).
  if (channel == kTransactions.channel) line(95);
  if (!hold_batch_slot(j, channel, record)) read_batch_values(j, channel, record);
}

void PurgeRun::read_batch_values(std::int16_t j, int channel, std::int32_t record) {
  if (channel == kTransactions.channel) {
    rt.channels.read_record(kTransactions.channel, record, catalogue::kTransactionLayout,
                            {batch_text_1[j], batch_int_1[j], batch_text_2[j], batch_number_1[j],
                             batch_number_2[j], batch_link[j], batch_int_2[j]});
  } else {
    rt.channels.read_record(
        kTransactions2.channel, record, catalogue::kTransaction2Layout,
        {batch_text_1[j], batch_text_2[j], batch_text_3[j], batch_number_1[j], batch_text_4[j],
         batch_number_2[j], batch_number_3[j], batch_link[j], batch_int_2[j]});
  }
}

// Only the link is taken out of a held slot; anything unusual about the
// record (another kind of value, more values, a damaged slot, a record that
// is not there) leaves it to the ordinary read, which converts or reports.
bool PurgeRun::hold_batch_slot(std::int16_t j, int channel, std::int32_t record) {
  HeldSlot& held = batch_slots[j];
  held.held = false;
  const bool first = channel == kTransactions.channel;
  const auto slot = rt.channels.peek_record(channel, record);
  if (slot.empty() || slot.size() > held.bytes.size() ||
      !slot_holds_exactly(slot,
                          first ? catalogue::kTransactionLayout : catalogue::kTransaction2Layout,
                          slot_places)) {
    return false;
  }
  const ValuePlace link =
      slot_places[(first ? catalogue::kTransactionLinkValue : catalogue::kTransaction2LinkValue) -
                  1];
  held = {true, channel, record, link.offset, link.size, slot.size(), {}};
  std::copy(slot.begin(), slot.end(), held.bytes.begin());
  rt_let_part(batch_link[j],
              {reinterpret_cast<const char*>(held.bytes.data()) + link.offset, link.size});
  return true;
}

// Renumbers each waiting record's successor and appends the record to the
// new file of its own selector.
void PurgeRun::flush_batch() {
  for (std::int16_t j = 1; j <= batch_count; ++j) {
    StringVar& link = batch_link[j];
    if (!same_right(link, 3, end_of_chain())) {
      line(118);
      bool meets_mark = same_right(link, 7, dates_mark) || same_right(link, 7, master_mark);
      line(123);
      TempString digits = same_mid(link, 2, 1, first_selector())
                              ? take_number(new_trans_next, kNewTransactions.name)
                              : take_number(new_trans2_next, kNewTransactions2.name);
      rt_let(link, str_concat_parts({left_view(link.view(), 2), digits.view()}));
      if (meets_mark) rt_let_part(moved_mark, right_view(link.view(), 7));
    }
    line(132);
    write_batch_entry(j);
  }
  batch_count = 0;
}

void PurgeRun::write_batch_entry(std::int16_t j) {
  if (same_left(batch_link[j], 1, first_selector())) {
    line(133);
    if (write_batch_slot(j, kNewTransactions.channel)) return;
    rt.channels.write(kNewTransactions.channel, catalogue::kTransactionLayout,
                      {batch_text_1[j], batch_int_1[j], batch_text_2[j], batch_number_1[j],
                       batch_number_2[j], rt_mid(batch_link[j], 2, 8), batch_int_2[j]});
  } else {
    if (write_batch_slot(j, kNewTransactions2.channel)) return;
    rt.channels.write(
        kNewTransactions2.channel, catalogue::kTransaction2Layout,
        {batch_text_1[j], batch_text_2[j], batch_text_3[j], batch_number_1[j], batch_text_4[j],
         batch_number_2[j], batch_number_3[j], rt_mid(batch_link[j], 2, 8), batch_int_2[j]});
  }
}

// A held slot whose new link is as long as the old one is written as it is,
// the link's characters replaced. Otherwise the entry's values are read
// again from the old file, which the pass does not change, so that the
// ordinary write can store them; the renumbered link is kept.
bool PurgeRun::write_batch_slot(std::int16_t j, int new_channel) {
  HeldSlot& held = batch_slots[j];
  if (!held.held) return false;
  held.held = false;
  const std::string_view link = mid_view(batch_link[j].view(), 2, 8);
  if (link.size() == held.link_length) {
    std::copy(link.begin(), link.end(), held.bytes.begin() + held.link_offset);
    if (rt.channels.append_slot(new_channel, {held.bytes.data(), held.size})) return true;
  }
  StringVar renumbered;
  rt_let(renumbered, batch_link[j]);
  read_batch_values(j, held.channel, held.record);
  rt_let(batch_link[j], renumbered);
  return false;
}

// Writes the patient's four links into the DATES and PMAS records; every
// other character stays as read.
void PurgeRun::patch_master_records() {
  const std::string_view dates = dates_text.view();
  rt.channels.write_record(
      kDates.channel, decimal_to_long(decimal_subtract(pmas_record, one())),
      catalogue::kDatesLayout,
      {str_concat_parts({left_view(dates, kDatesBeforeMark), dates_mark.view(),
                         mid_view(dates, kDatesAfterMark, kDatesAfterMarkLength)}),
       dates_int_1, dates_int_2, dates_int_3});
  const std::string_view patient = patient_text.view();
  rt.channels.write_record(
      kPatients.channel, decimal_to_long(pmas_record), catalogue::kPatientLayout,
      {str_concat_parts(
          {left_view(patient, kPatientBeforeHead), head_pointer.view(), tail_pointer.view(),
           mid_view(patient, kPatientAfterTail, kPatientAfterTailLength), master_mark.view(),
           mid_view(patient, kPatientAfterMark, kPatientAfterMarkLength)})});
}

}  // namespace krz
