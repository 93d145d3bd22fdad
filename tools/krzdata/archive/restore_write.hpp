// Writing a planned restore as load and repair write: each file whole beside
// the old one, put in its place by one durable replace, the old file kept
// in the backup first.
#pragma once

#include "restore_plan.hpp"
#include "shared/backup.hpp"

namespace krzdata {

// The files of the plan, in its order; ToolError naming the file and the
// step that failed (the files before it are written, the rest as they were).
void write_restore(const RestorePlan& plan, Backup& backup);

}  // namespace krzdata
