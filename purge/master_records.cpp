// The patients' files opened, a patient's links written into the DATES and
// PMAS records, and the clearing's writes.
#include "purge/master_records.hpp"

#include "datafiles/catalogue.hpp"
#include "purge/statements.hpp"

namespace krz {
namespace {

using namespace statements;

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients;
using namespace text_pieces;

}  // namespace

PatientsHeader open_patient_files(Channels& channels, const StationPaths& paths, bool full_purge) {
  line(173);
  channels.open(make_temp(paths.data_file(kPatients.name)), kPatients.record_length,
                kPatients.channel);
  line(175);
  PatientsHeader header;
  auto& h = header.integers;
  auto& d = header.decimals;
  channels.read_record(kPatients.channel, 1, catalogue::kHeaderLayout,
                       {h[0], h[1], d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9],
                        d[10], d[11], d[12], d[13]});
  line(176);
  channels.open(make_temp(paths.data_file(kDates.name)), kDates.record_length, kDates.channel);
  line(177);
  channels.open(make_temp(paths.trans_file(kAccounts.name)), kAccounts.record_length,
                kAccounts.channel);
  // A full purge changes these files only in its second pass, which a rerun
  // repeats from POINTER: its writes need no order.
  if (full_purge) return header;
  // A quick purge clears as it goes. A cleared patient's PMAS record, whose
  // empty head link marks the patient as done, reaches the disk only after
  // its ACCOUNTS and DATES records: a run killed or cut off by a power loss
  // in between clears the patient again when it is rerun. Each write-out of
  // PMAS first flushes ACCOUNTS and DATES to disk (a group commit: a few
  // flushes per pass, not one per patient); DATES follows ACCOUNTS as an
  // unbuffered run writes them.
  channels.write_after_durably(kPatients.channel, {kAccounts.channel, kDates.channel});
  channels.write_after(kDates.channel, kAccounts.channel);
  return header;
}

void MasterRecords::patch_master_records(const PatientVariables& patient) {
  patch_dates_record(patient);
  patch_patient_record(patient);
}

void MasterRecords::patch_dates_record(const PatientVariables& patient) {
  const std::string_view dates = patient.dates_text.view();
  channels_.write_record(
      kDates.channel, decimal_to_long(decimal_subtract(pmas_record_, one())),
      catalogue::kDatesLayout,
      {str_concat_parts({left_view(dates, kDatesBeforeMark), patient.dates_mark.view(),
                         mid_view(dates, kDatesAfterMark, kDatesAfterMarkLength)}),
       patient.dates_int_1, patient.dates_int_2, patient.dates_int_3});
}

void MasterRecords::patch_patient_record(const PatientVariables& patient) {
  const std::string_view text = patient.patient_text.view();
  channels_.write_record(
      kPatients.channel, decimal_to_long(pmas_record_), catalogue::kPatientLayout,
      {str_concat_parts({left_view(text, kPatientBeforeHead), patient.head_pointer.view(),
                         patient.tail_pointer.view(),
                         mid_view(text, kPatientAfterTail, kPatientAfterTailLength),
                         patient.master_mark.view(),
                         mid_view(text, kPatientAfterMark, kPatientAfterMarkLength)})});
}

// ACCOUNTS and DATES now; PMAS in a quick purge once they are durable, in
// the second pass at once.
void MasterRecords::write_clearing(const PatientVariables& patient) {
  channels_.write_record(kAccounts.channel, record_number(decimal_subtract(pmas_record_, one())),
                         catalogue::kAccountsLayout, {std::int16_t{0}});
  patch_dates_record(patient);
}

}  // namespace krz
