// krzdata repair: the changes that make a damaged station purgeable again,
// planned from the defects check reports. A file that ends in a record cut
// short is first made whole (salvage.hpp). A change only ever ends a chain
// where it breaks, or sets a link or a header value to what the files say;
// no whole record is deleted, and no transaction the damage did not already
// cut off is lost to the next purge; what was cut off is named, with the
// patient whose chain it was cut from where its tail or marks tell. What
// the purge mends itself (marks that would start a copy off its chain,
// tails naming another record) is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/field_names.hpp"
#include "salvage.hpp"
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

// Records of a transaction file that lie past the break in a patient's
// chain: no chain reaches them, and the next full purge drops them
// (archived first where the station keeps krz-archive).
struct CutOff {
  std::string_view file;
  std::int64_t patient = 0;
  std::vector<std::int64_t> records;
  bool archived = false;
};

struct RepairPlan {
  std::vector<Salvage> salvages;  // made first, each file whole again
  std::vector<Change> changes;
  std::vector<CutOff> cut_off;
  std::vector<std::string> left;  // defects not repaired, with what they need
  bool empty() const { return salvages.empty() && changes.empty(); }
};

// The plan for the station as it stands: the salvage of records cut short,
// and the changes for the defects of one walk of the files as the salvage
// leaves them; or, without the files the walk needs, only what the
// operator has to bring back. ToolError when a file cannot be read.
RepairPlan plan_repair(const CheckOptions& station, const std::vector<std::size_t>& keep_shared);

// "PMAS record 3 tail_link: "0000005" -> "1000002" (why)".
std::string describe(const Change& change);
// "cut off: TRANSRC2 records 17, 18, 19 lie past the break in patient 7's
// chain ...".
std::string describe(const CutOff& cut_off);

}  // namespace krzdata
