// Questions about a station file by its name, through the system-call seam:
// whether it is there, its size, whether the name is a symbolic link.
#pragma once

#include <cstdint>
#include <string>

namespace krz {

// A failure to answer is never taken for absence: only "no such file" (or a
// directory on the way that is not there) means none. Anything else raises
// "IO" naming the path, since a purge that took a file for gone could delete
// or skip what it still needs.

// Whether there is a file of that name (a link counts as its target).
bool file_exists(const std::string& path);
// Its size in bytes, or -1 when there is none.
std::int64_t file_size_or_none(const std::string& path);
// Whether the name itself is a symbolic link (false when there is nothing).
bool is_symbolic_link(const std::string& path);
// Whether the name itself is a directory (a link to one is not).
bool is_directory(const std::string& path);

}  // namespace krz
