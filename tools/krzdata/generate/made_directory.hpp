// The directory of a station being generated, made where it is missing and
// taken away again when the command fails, so that a refused station leaves
// no debris; a directory that was there before is left as it was.
#pragma once

#include <string>

namespace krzdata {

class MadeDirectory {
 public:
  // Creates dir and any missing parents; ToolError when it cannot.
  explicit MadeDirectory(const std::string& dir);
  MadeDirectory(const MadeDirectory&) = delete;
  MadeDirectory& operator=(const MadeDirectory&) = delete;
  // Removes the highest directory this made, with all in it, unless kept.
  ~MadeDirectory();

  // The station is complete: what was made stays.
  void keep() { made_.clear(); }

 private:
  std::string made_;  // empty: nothing made, or kept
};

}  // namespace krzdata
