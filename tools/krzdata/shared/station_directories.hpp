// The one line that names the directories a command looks at, so that an
// administrator sees at once which station a copy's hand-over file or a
// command line really points at.
#pragma once

#include <string>

namespace krzdata {

// "data D, transactions T, status S": the prefixes as krz joins them; one
// directory that holds all three, "data, transactions, status D".
std::string station_directories(const std::string& data, const std::string& trans,
                                const std::string& status);

// The heading line of a command: "station: " and the directories.
std::string station_heading(const std::string& data, const std::string& trans,
                            const std::string& status);

}  // namespace krzdata
