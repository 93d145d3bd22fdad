// Second pass of a full purge, once its journal stands: the new links from
// POINTER into PMAS and DATES, the noted patients cleared, BILLING rebuilt,
// the header's next record numbers, and the new transaction files put in
// place of the old ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "purge/master_records.hpp"
#include "purge/patient_variables.hpp"
#include "purge/run_context.hpp"
#include "purge/statements_only.hpp"
#include "runtime/plain_line.hpp"

namespace krz {

// The file whose permissions a new BILLING takes, and the check, before the
// first pass changes anything, that its group can be given.
std::string billing_model(const StationPaths& paths);
void check_billing_group(const StationPaths& paths);

// The PMAS and DATES record numbers of the patient of a POINTER entry, as
// the statements work them out from its PMAS record (the record, and the
// record less one): at once for a whole number that is a record number of
// both files, by the decimal arithmetic for anything else.
struct PatientRecordNumbers {
  std::int32_t patient = 0;
  std::int32_t dates = 0;
};
PatientRecordNumbers patient_record_numbers(const Decimal& pmas_record);
// The same of a PMAS record read as a whole number from a plain line.
PatientRecordNumbers patient_record_numbers(const Decimal& pmas_record, std::int64_t whole);

// A POINTER entry as read: its patient's record numbers, and its four links
// as views of the variables the statements read them into, or of the line
// itself.
struct PointerEntry {
  PatientRecordNumbers records;
  std::string_view head, tail, master_mark, dates_mark;
  // Whether the PMAS record is the one Decimal of records.patient (a plain
  // line's whole number), so that the screen is told it by its value.
  bool record_is_whole = false;
};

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
  bool take_plain_entry(PointerEntry& entry);
  PointerEntry read_entry();
  void keep_in_variables(const PointerEntry& entry);
  bool patch_fixed_shape_records(const PointerEntry& entry, bool clearing);
  void zero_account_value(std::int32_t record);
  void patch_by_statements(bool clearing);
  bool bill_in_place();
  void end_of_pass();

  RunContext& run_;
  const PatientsHeader& header_;
  const NextNumbers& numbers_;
  MasterRecords master_records_;
  PatientVariables patient_;
  std::array<PlainField, kMostPlainFields> pointer_fields_;
};

// Deletes the old transaction files and POINTER and gives the new files the
// old names (lines 274 to 276), each step only while it is still to do; the
// new files are then counted for the purge log.
void replace_transaction_files(RunContext& run, const NextNumbers& numbers);

}  // namespace krz
