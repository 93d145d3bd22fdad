// A copy of a station file under a name of its own: created exclusively and
// never through a link, no more readable than the file it copies.
#pragma once

#include <string>

namespace krzdata {

enum class CopyFlush { kNone, kDurable };

// Copies from to the new file to (what stood there first removed, a
// directory refused), with from's permissions; kDurable flushes the copy.
// ToolError, led by failure_lead, naming the step that failed.
void copy_station_file(const std::string& from, const std::string& to, CopyFlush flush,
                       const std::string& failure_lead);

}  // namespace krzdata
