// The passage to the next program of the suite, carrying the common area.
#pragma once

#include "runtime/file_permissions.hpp"
#include "values/string_value.hpp"

namespace krz {

class CommonArea;
class HandoverName;
class OwedDirectoryFlushes;
class Runtime;

// Writes the common area into the hand-over file with the permissions given
// (handover_permissions; write_common) and starts the program at the path
// given (a temporary is consumed). Returns only by a run-time error: the
// hand-over file could not be written ("IO") or the program could not be
// started ("CP"); in the second case the hand-over file is removed again, so
// that no later program at this station takes it for its own. The
// directories owed, when given, are flushed with the hand-over file's.
void rt_chain(Runtime& runtime, const CommonArea& area, const HandoverName& name, StrArg program,
              const FilePermissions& permissions, OwedDirectoryFlushes* owed = nullptr);

}  // namespace krz
