// A read of the hand-over file that leaves it in place: the loader of the
// suite deletes the file after reading it, which is right for a program
// that starts, never for a look at a station.
#pragma once

#include <string>

#include "linkage/common_area.hpp"

namespace krzdata {

// Fills the area (plain slots only) from the file; go_program receives the
// go-record's program name, empty when there is none. ToolError naming the
// file and the place when it cannot be read or is damaged.
void read_handover(const std::string& path, krz::CommonArea& area, std::string& go_program);

}  // namespace krzdata
