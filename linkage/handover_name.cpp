// The hand-over file name from the station's environment.
#include "linkage/handover_name.hpp"

#include <cstdlib>
#include <cstring>

namespace krz {

HandoverName::Lookup HandoverName::default_lookup() {
  return [](const char* variable) -> const char* { return std::getenv(variable); };
}

// The station suffix is copied over the last two characters of the template
// together with its end: a one-character QZCNUM ends the name after the
// eleventh character, an empty one after the tenth.
HandoverName::HandoverName(const Lookup& lookup) : name_(kTemplate) {
  if (const char* station = lookup("QZCNUM")) {
    std::string suffix(station, ::strnlen(station, kSuffixLength));
    name_.replace(kSuffixStart, kSuffixLength, suffix);
  }
  if (const char* directory = lookup("QZSTR")) directory_ = directory;
}

}  // namespace krz
