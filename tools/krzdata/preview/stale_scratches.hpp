// The scratch copies that previews killed outright (SIGKILL, a power cut)
// left behind: each preview removes them before it makes its own.
#pragma once

#include <string>

namespace krzdata {

// Removes every scratch directory directly under parent whose preview is
// gone, naming each on standard error. A directory is removed only when its
// name is exactly a scratch directory's, it is a directory itself (a
// symbolic link is never followed) owned by the user running this, nobody
// holds its lock, and the process its name gives has ended: a lock free
// under a live process is a preview just making its directory, or a process
// number used again, and is left for a later preview. What cannot be
// looked at or removed is left as it is.
void remove_stale_scratches(const std::string& parent);

}  // namespace krzdata
