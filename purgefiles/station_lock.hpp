// The station lock: one purge at a time on a station's transaction files.
#pragma once

#include <string>

#include "runtime/descriptor.hpp"

namespace krz {

// Holds an exclusive lock on the lock file in the transaction directory for
// its lifetime; the lock also ends when the process ends or starts the next
// program. Raises "SU" when another run holds it.
class StationLock {
 public:
  static constexpr const char* kFileName = "KRZLOCK";

  void acquire(const std::string& prefix);
  void release();
  bool held() const { return file_.is_open(); }

 private:
  Descriptor file_;
};

}  // namespace krz
