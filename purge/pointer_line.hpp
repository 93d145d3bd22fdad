// A patient's POINTER line (its PMAS record and its four new links) as the
// write of those values forms it, built on the stack and handed to the file
// in one piece: the first pass writes one for every patient it visits.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/channels.hpp"
#include "values/decimal.hpp"

namespace krz {

struct PatientLinks {
  std::string_view head, tail, master_mark, dates_mark;
};

// The line of values "bssss" on POINTER's channel: the same bytes, the same
// buffering and write-outs as that write.
void write_pointer_line(Channels& channels, const Decimal& pmas_record, const PatientLinks& links);
// The same for a PMAS record that is the one Decimal of a whole number of
// at most ten digits, told by its value.
void write_pointer_line(Channels& channels, std::int32_t pmas_record, const PatientLinks& links);
// The same for a record the visits' loop counts, with its digits packed as
// the loop adds them (four bits each, the units digit lowest).
void write_pointer_line(Channels& channels, std::int32_t pmas_record, std::uint64_t packed_digits,
                        const PatientLinks& links);

// The text of a record of one to eight packed digits (none of them a zero
// ahead of the others) put at `at`, eight bytes written; the end of the text.
char* put_packed_record(char* at, std::uint64_t packed_digits);

}  // namespace krz
