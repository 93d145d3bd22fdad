// A failed operation on a station file as a message names it: the file's
// bare name, the operation and the system's reason, below every layer that
// opens, examines or replaces a file.
#pragma once

#include <string>

namespace krz {

// The file's bare name for messages ("PMAS" of "/station/data/PMAS").
std::string file_display_name(const std::string& path);

// "IO" with a text naming the file, the operation and errno's reason.
[[noreturn]] void raise_io_for(const std::string& path, const char* operation, int error);

}  // namespace krz
