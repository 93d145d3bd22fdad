// Appending a line to the purge log KRZLOG, and its rotation to KRZLOG.1.
#pragma once

#include <string>
#include <string_view>

namespace krz {

class OwedDirectoryFlushes;

// Appends the line (ending in a line end) to KRZLOG in the directory that
// status_prefix names, joined directly with the name as IFKRZ is. The line is
// written with one append, so that a line of another run never comes in
// between, and flushed before the function returns.
//
// The log never decides the run: a log that cannot be written (a full or
// read-only directory, a link or anything but a plain file in its place) is
// reported on stderr and false is returned; nothing is thrown. A write that
// fails is taken back, so the log never keeps part of a line, nor an empty
// file it created.
//
// A log created anew takes the permissions of permissions_model (PMAS: the
// data its lines speak of), or owner-only ones when none is given or there.
// Its name is made durable by a flush of its directory, left to the flush
// owed there when one is (owed: the hand-over file's, which the next program
// waits on whatever the log).
bool append_to_purge_log(const std::string& status_prefix, std::string_view line,
                         const std::string& permissions_model = {},
                         const OwedDirectoryFlushes* owed = nullptr) noexcept;

}  // namespace krz
