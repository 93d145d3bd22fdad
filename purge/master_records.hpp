// The patients' files as both passes use them: opened with PMAS's header
// read, a patient's links written into its DATES and PMAS records, and the
// clearing's writes to ACCOUNTS and DATES.
#pragma once

#include "datafiles/catalogue.hpp"
#include "purge/patient_variables.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/channels.hpp"

namespace krz {

// The pieces of a patient's texts that a rewrite of its links carries:
//   DATES  1-121 | dates mark 122-128 | 129-130
//   PMAS   1-161 | head 162-168 | tail 169-175 | 176-187 | master mark 188-194 | 195-214
// A shorter text gives shorter pieces; characters past the last piece are dropped.
namespace text_pieces {
using catalogue::kLinkLength;
inline constexpr int kDatesBeforeMark = catalogue::kDatesMarkPosition - 1;
inline constexpr int kDatesAfterMark = catalogue::kDatesMarkPosition + kLinkLength;
inline constexpr int kDatesAfterMarkLength = catalogue::kDatesTextLength - kDatesAfterMark + 1;
inline constexpr int kPatientBeforeHead = catalogue::kHeadLinkPosition - 1;
inline constexpr int kPatientAfterTail = catalogue::kTailLinkPosition + kLinkLength;
inline constexpr int kPatientAfterTailLength = catalogue::kMasterMarkPosition - kPatientAfterTail;
inline constexpr int kPatientAfterMark = catalogue::kMasterMarkPosition + kLinkLength;
inline constexpr int kPatientAfterMarkLength =
    catalogue::kPatientTextLength - kPatientAfterMark + 1;
static_assert(catalogue::kTailLinkPosition == catalogue::kHeadLinkPosition + kLinkLength,
              "the tail link follows the head link directly");
}  // namespace text_pieces

// PMAS (its header read), DATES and ACCOUNTS, lines 173 to 177. A quick
// purge's writes keep the order that makes its clearing safe.
PatientsHeader open_patient_files(Channels& channels, const StationPaths& paths, bool full_purge);

class MasterRecords {
 public:
  MasterRecords(Channels& channels, const Decimal& pmas_record)
      : channels_(channels), pmas_record_(pmas_record) {}

  // The patient's four links into its DATES and PMAS records; every other
  // character stays as read.
  void patch_master_records(const PatientVariables& patient);
  void patch_dates_record(const PatientVariables& patient);
  void patch_patient_record(const PatientVariables& patient);
  // The clearing's writes: the account value zeroed, the DATES mark emptied.
  void write_clearing(const PatientVariables& patient);

 private:
  Channels& channels_;
  const Decimal& pmas_record_;
};

}  // namespace krz
