// The directories of a station as one line.
#include "station_directories.hpp"

namespace krzdata {

std::string station_directories(const std::string& data, const std::string& trans,
                                const std::string& status) {
  // The usual station, in one directory, in a line short enough to read.
  if (data == trans && trans == status) return "data, transactions, status " + data;
  return "data " + data + ", transactions " + trans + ", status " + status;
}

std::string station_heading(const std::string& data, const std::string& trans,
                            const std::string& status) {
  return "station: " + station_directories(data, trans, status);
}

}  // namespace krzdata
