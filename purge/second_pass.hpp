// Second pass of a full purge, once its journal stands: the new links from
// POINTER into PMAS and DATES, the noted patients cleared, BILLING rebuilt,
// the header's next record numbers, and the new transaction files put in
// place of the old ones.
#pragma once

#include <string>

#include "purge/master_records.hpp"
#include "purge/patient_variables.hpp"
#include "purge/run_context.hpp"
#include "purge/statements_only.hpp"

namespace krz {

// The file whose permissions a new BILLING takes, and the check, before the
// first pass changes anything, that its group can be given.
std::string billing_model(const StationPaths& paths);
void check_billing_group(const StationPaths& paths);

class SecondPass {
 public:
  SecondPass(RunContext& run, const PatientsHeader& header, const NextNumbers& numbers)
      : run_(run),
        header_(header),
        numbers_(numbers),
        master_records_(run.rt.channels, run.pmas_record) {}

  void run();

  // While one stands, every POINTER entry is patched by the statements
  // alone, the definition the patch of fixed-shape records is compared with.
  using StatementsOnly = StatementsOnlySwitch<SecondPass>;

 private:
  void patch_pointer_entry();
  bool patch_fixed_shape_records(bool clearing);
  void patch_by_statements(bool clearing);
  bool bill_in_place();
  void end_of_pass();

  RunContext& run_;
  const PatientsHeader& header_;
  const NextNumbers& numbers_;
  MasterRecords master_records_;
  PatientVariables patient_;
};

// Deletes the old transaction files and POINTER and gives the new files the
// old names (lines 274 to 276), each step only while it is still to do; the
// new files are then counted for the purge log.
void replace_transaction_files(RunContext& run, const NextNumbers& numbers);

}  // namespace krz
