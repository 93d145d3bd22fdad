// krzdata repair: the changes that make a damaged station purgeable again,
// planned from the defects check reports. A change only ever ends a chain
// where it breaks, or sets a link or a header value to what the files say;
// no record is deleted, and no transaction the damage did not already cut
// off is lost to the next purge. What the purge mends itself (marks that
// would start a copy off its chain, tails naming another record) is left.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "datafiles/field_names.hpp"
#include "shared/commands.hpp"

namespace krzdata {

// One value to change: in file (PMAS, DATES, TRANSREC or TRANSRC2), record,
// the field as the record's layout names it (a link or mark cut from a
// text, a transaction's "link", a header value).
struct Change {
  std::string_view file;  // a name of the catalogue
  std::size_t record = 0;
  krz::catalogue::FieldPlace field;
  std::string old_value, new_value;
  std::string why;
};

struct RepairPlan {
  std::vector<Change> changes;
  std::vector<std::string> left;  // defects not repaired, with what they need
};

// The plan for the station as it stands: for the defects of one walk of it,
// or, without the files the walk needs, only what the operator has to bring
// back.
RepairPlan plan_repair(const CheckOptions& station, const std::vector<std::size_t>& keep_shared);

// "PMAS record 3 tail_link: "0000005" -> "1000002" (why)".
std::string describe(const Change& change);

}  // namespace krzdata
