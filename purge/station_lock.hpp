// The station lock: one purge at a time on a station's transaction files.
#pragma once

#include <string>

namespace krz {

// Holds an exclusive lock on the lock file in the transaction directory for
// its lifetime; the lock also ends when the process ends or starts the next
// program. Raises "SU" when another run holds it.
class StationLock {
 public:
  static constexpr const char* kFileName = "KRZLOCK";

  StationLock() = default;
  StationLock(const StationLock&) = delete;
  StationLock& operator=(const StationLock&) = delete;
  ~StationLock() { release(); }

  void acquire(const std::string& prefix);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace krz
