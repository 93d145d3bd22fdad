// The records of PMAS, DATES and ACCOUNTS that the first pass reads and
// writes, judged before it changes any: PMAS's header with its layout, every
// patient record the header counts, and for each patient the pass does not
// skip its DATES record and, when the patient is cleared, its ACCOUNTS
// record. Shared by the purge, which refuses a station at its first bad
// record with nothing changed, and by krzdata check, which names it.
#pragma once

#include <cstdint>
#include <optional>

#include "datafiles/record_source.hpp"
#include "runtime/record_checks.hpp"

namespace krz {

// The source lines the first pass stores before the statements judged here.
namespace patient_file_lines {
inline constexpr std::int16_t kHeader = 175;    // reading of PMAS record 1
inline constexpr std::int16_t kPatient = 183;   // reading of a patient record
inline constexpr std::int16_t kDates = 189;     // reading of the DATES record
inline constexpr std::int16_t kClearing = 190;  // the ACCOUNTS record of a cleared patient
}  // namespace patient_file_lines

// The refusal the pass's own read or write would raise at the first bad
// record, with the source line stored before it and the PMAS record in
// progress (0 for the header).
struct PatientFilesRefusal {
  RecordRefusal refusal;
  std::int16_t line = 0;
  std::int64_t pmas_record = 0;
};

struct PatientFiles {
  RecordSource& patients;
  RecordSource& dates;
  RecordSource& accounts;
};

// What the clearing does with a cleared patient's ACCOUNTS record: writes
// its value 0, or, on a station that keeps an archive, first reads the value
// it empties (and then writes it).
enum class AccountsUse { kWritten, kReadFirst };

// None when every read and write of the pass will find its record as its
// layout says. The header's value 3 bounds the patients as the pass's loop
// does: records 2 up to value 3 - 1, compared as Decimals.
std::optional<PatientFilesRefusal> judge_patient_files(PatientFiles files, AccountsUse accounts);

}  // namespace krz
