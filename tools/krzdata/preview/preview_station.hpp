// The station a preview looks at, as the next krz run would take it: the
// hand-over file's slots when there is one, else the directories and the
// date the command line gives, as check takes them.
#pragma once

#include "purge/program_slots.hpp"
#include "shared/commands.hpp"

namespace krzdata {

// Fills the empty area with the common area the run on the copy starts from. The hand-over file at
// options.station.handover is read without being consumed, when it is there
// (it must be when --handover named it); its directories are the station's,
// as they are krz's, and --today replaces its date. Without it the area is
// empty but for the directories and --today. ToolError when neither is at
// hand, the file cannot be read, or it names a program to start at once.
void preview_station(const PreviewOptions& options, krz::PurgeCommonArea& area);

}  // namespace krzdata
