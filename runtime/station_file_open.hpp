// The only ways a station file is created or opened for writing: never
// through a symbolic link, so that whoever can leave a link in the station
// directory cannot make a run, often under a privileged account, write into
// a file elsewhere.
#pragma once

#include <sys/types.h>

#include <string>

#include "runtime/descriptor.hpp"

namespace krz {

// Creates path anew, empty, with flags (the access mode and O_CLOEXEC) and
// O_CREAT | O_EXCL | O_NOFOLLOW. What a failed run left at that name is
// removed first: a file, a FIFO, or a symbolic link (the link itself, never
// its target). A directory there is refused ("Is a directory") and kept. Closed with
// errno set on failure; naming the file is the caller's part. The file is
// created owner-only until its permissions are given (give_permissions).
Descriptor create_work_file(const std::string& path, int flags, mode_t mode = 0600);

// Opens an existing file for writing with flags and O_NOFOLLOW: a symbolic
// link at the name is refused (ELOOP), as is anything not a regular file.
Descriptor open_for_writing(const std::string& path, int flags);

// Opens a file kept from run to run (the purge log, the station lock) for
// writing, never through a link; where there is none it is created
// exclusively and created is set. Closed with errno set on failure.
Descriptor open_or_create(const std::string& path, int flags, mode_t mode, bool& created);

}  // namespace krz
