// The patients' files as both passes use them: opened with PMAS's header
// read, a patient's links written into its DATES and PMAS records, and the
// clearing's writes to ACCOUNTS and DATES.
#pragma once

#include "purge/patient_variables.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/channels.hpp"

namespace krz {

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
