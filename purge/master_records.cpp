// A patient's links written into the DATES and PMAS records, and the PMAS
// records of the patients the first pass cleared, written once the clearing
// of ACCOUNTS and DATES is on the disk.
#include <cassert>

#include "datafiles/catalogue.hpp"
#include "purge/constants.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients;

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

// Writes the patient's four links into the DATES and PMAS records; every
// other character stays as read.
void PurgeRun::patch_master_records() {
  patch_dates_record();
  patch_patient_record();
}

void PurgeRun::patch_dates_record() {
  assert(may_change_station());
  const std::string_view dates = dates_text.view();
  rt.channels.write_record(
      kDates.channel, decimal_to_long(decimal_subtract(pmas_record, one())),
      catalogue::kDatesLayout,
      {str_concat_parts({left_view(dates, kDatesBeforeMark), dates_mark.view(),
                         mid_view(dates, kDatesAfterMark, kDatesAfterMarkLength)}),
       dates_int_1, dates_int_2, dates_int_3});
}

void PurgeRun::patch_patient_record() {
  assert(may_change_station());
  const std::string_view patient = patient_text.view();
  rt.channels.write_record(
      kPatients.channel, decimal_to_long(pmas_record), catalogue::kPatientLayout,
      {str_concat_parts(
          {left_view(patient, kPatientBeforeHead), head_pointer.view(), tail_pointer.view(),
           mid_view(patient, kPatientAfterTail, kPatientAfterTailLength), master_mark.view(),
           mid_view(patient, kPatientAfterMark, kPatientAfterMarkLength)})});
}

// The cleared patients' PMAS records, whose empty head link marks a patient
// as done, go out after their ACCOUNTS and DATES records are durable: a run
// cut off before then clears them again when it is rerun. One flush of each
// file for the whole pass, however many patients it clears.
void PurgeRun::write_cleared_patients() {
  rt.channels.sync(kAccounts.channel);
  rt.channels.sync(kDates.channel);
  const auto records = static_cast<std::int32_t>(cleared_patients.size());
  for (std::int32_t record = 0; record < records; ++record) {
    if (!cleared_patients[static_cast<std::size_t>(record)]) continue;
    pmas_record = text_to_decimal(std::to_string(record));
    rt.channels.read_record(kPatients.channel, record, catalogue::kPatientLayout, {patient_text});
    rt_let(head_pointer, no_link());
    rt_let(tail_pointer, no_link());
    rt_let(master_mark, no_link());
    patch_patient_record();
  }
  cleared_patients = {};
}

}  // namespace krz
