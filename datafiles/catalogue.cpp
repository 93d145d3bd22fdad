// The station's files, found by their bare names.
#include "datafiles/catalogue.hpp"

namespace krz::catalogue {

std::optional<DataFile> find_file(std::string_view bare_name) {
  for (const DataFile& file : kAllFiles) {
    if (file.name == bare_name) return file;
  }
  return std::nullopt;
}

}  // namespace krz::catalogue
