// The name of the station's hand-over file: the template "qzcommon.$$$" with
// the station suffix from QZCNUM, under the directory prefix from QZSTR.
#pragma once

#include <functional>
#include <string>

namespace krz {

class HandoverName {
 public:
  // Looks a variable of the environment up: its value, or null when unset.
  using Lookup = std::function<const char*(const char* variable)>;
  static constexpr const char* kTemplate = "qzcommon.$$$";
  // The station suffix replaces the template from this character on (0-based).
  static constexpr std::size_t kSuffixStart = 10;
  static constexpr std::size_t kSuffixLength = 2;

  // The default reads the process environment.
  explicit HandoverName(const Lookup& lookup = default_lookup());

  // "qzcommon.$$$", "qzcommon.$07", "qzcommon.$7" or "qzcommon.$".
  const std::string& name() const { return name_; }
  // QZSTR joined directly with the name.
  std::string path() const { return directory_ + name_; }

 private:
  static Lookup default_lookup();
  std::string directory_;
  std::string name_;
};

}  // namespace krz
