// The defects krzdata check finds, as data: what is wrong, for which
// patient, in which file and record, with the values involved, so that
// repair can act on exactly what check reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands.hpp"

namespace krzdata {

enum class DefectKind {
  kMissingRecord,  // a link names a record its file does not have
  kLoop,           // a link leads back into its own chain
  kSharedRecord,   // a record is reached by two chains
  kWrongTail,      // the tail link is not the chain's last record
  kMarkOffChain,   // a mark in force is not one of the chain's links
  kHeader,         // a header value disagrees with the files
  kOther,          // anything else; repair leaves it to the operator
};

struct Defect {
  DefectKind kind = DefectKind::kOther;
  std::size_t patient = 0;  // 0: not one patient's (the header, a file)
  // Where the value at fault is: the head link, tail link or master mark in
  // PMAS, the dates mark in DATES, a link in TRANSREC or TRANSRC2, a value
  // of the header (PMAS record 1).
  std::string file;
  std::size_t record = 0;
  int value = 0;          // the header value's number
  std::string old_value;  // as it stands
  std::string new_value;  // what the files say it should be, where they say it
  // A chain that breaks off or whose mark is off it: its links from the
  // head, up to the break.
  std::vector<std::string> chain;
  std::size_t other_patient = 0;  // kSharedRecord: whose chain reached the record first
  std::string report;             // the line check prints
};

// Walks the station as check does, printing nothing; the defects in the
// order check reports them.
std::vector<Defect> find_defects(const CheckOptions& options);

}  // namespace krzdata
