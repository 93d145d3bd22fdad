// What krzdata check looks at when a full purge was interrupted after its
// first pass (the journal KRZJRNL is there): not the chains, which are half
// rewritten by design, but whether the files the next krz run needs to finish
// the purge are there and are the ones the journal recorded.
#pragma once

#include <string>
#include <vector>

#include "shared/commands.hpp"

namespace krzdata {

// True when the station's transaction directory holds a journal.
bool purge_was_interrupted(const CheckOptions& options);

// One line per thing that would keep krz from finishing the purge; empty
// when the next run can finish it.
std::vector<std::string> what_the_resume_lacks(const CheckOptions& options);

// The files every run of krz opens, missing ones named (one line each).
std::vector<std::string> missing_station_files(const CheckOptions& options);

}  // namespace krzdata
