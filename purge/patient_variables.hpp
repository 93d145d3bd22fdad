// The program variables of the patient in progress, as the statements of
// both passes read them from PMAS and DATES (and the second pass from
// POINTER), and PMAS's header, which the first pass reads and the second
// writes back with the new next record numbers.
#pragma once

#include <cstdint>

#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

struct PatientVariables {
  StringVar patient_text;  // the PMAS record
  StringVar head_pointer, tail_pointer, master_mark, dates_mark, mark_mode;
  StringVar dates_text;  // the DATES record, and its three integers
  std::int16_t dates_int_1 = 0, dates_int_2 = 0, dates_int_3 = 0;
};

struct PatientsHeader {
  std::int16_t integers[2] = {};
  Decimal decimals[14] = {};
};

// The next record number of TRANS and of TRANS2, by the file as the
// catalogue's table of the two files indexes them: each a count of the
// numbers the chains were given, plus one.
struct NextNumbers {
  Decimal of[2];
};

}  // namespace krz
