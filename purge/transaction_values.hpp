// The values of one record of either transaction file, as the copy in file
// order reads a record that does not hold exactly its layout and writes it
// again from its values.
//
// The run once set up ten working arrays of twelve entries at line 19, to
// hold a chain's records ten at a time while it copied chain by chain. The
// copy now reads such a record one at a time, in file order, and needs one
// record's values: one of each, by the same names, and nothing else.
#pragma once

#include <cstdint>

#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

// TRANSREC:  text_1 int_1 text_2 number_1 number_2 link int_2
// TRANSRC2:  text_1 text_2 text_3 number_1 text_4 number_2 number_3 link int_2
struct TransactionValues {
  StringVar text_1, text_2, text_3, text_4;
  std::int16_t int_1 = 0, int_2 = 0;
  Decimal number_1, number_2, number_3;
  StringVar link;
};

}  // namespace krz
