// Which archive a restore takes a patient from, and the chain it puts back:
// the newest archive that holds the patient (or the one named), with the
// other archive of the same full purge, and the records of the chain in
// their old order, found by their old links.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archived_record.hpp"
#include "patient_history.hpp"

namespace krzdata {

struct RestoreSource {
  enum class Kind {
    kInPlace,   // a quick purge's clearing: the records are still in the files
    kAppended,  // a cleared patient's whole chain, from the archived records
    kInFront,   // records before the chain's start, in front of the chain kept
  };
  Kind kind = Kind::kInPlace;
  std::string description;              // the archives, and what they hold
  std::optional<ClearedLinks> cleared;  // what the clearing emptied, when it was a clearing
  std::vector<ArchivedRecord> records;  // kAppended, kInFront: in chain order
};

// The source for patient in the history; from names an archive, or is
// empty for the newest that holds the patient. ToolError naming the cause
// when there is none, when an archive needed or newer cannot be read, when
// a later archive holds a newer state of the patient, or when the archived
// records are not one whole chain.
RestoreSource find_restore_source(const PatientHistory& history, std::int64_t patient,
                                  const std::string& from);

}  // namespace krzdata
