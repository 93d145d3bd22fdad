// The station lock as krzdata takes it: the very lock krz holds while it
// runs (KRZLOCK in the transaction directory), so that a command changing a
// station's files never does so under a running purge, and the note a
// reading command gives when it may be looking at a purge in progress.
#pragma once

#include <string>

#include "purgefiles/station_lock.hpp"

namespace krzdata {

class StationGuard {
 public:
  // Locks the station whose transaction files are named by prefix (a
  // directory with its "/", as in the hand-over file); ToolError "station
  // in use" while krz (or another krzdata command) holds the lock.
  explicit StationGuard(const std::string& prefix);

  // Removes the lock file while still holding its lock: the last step of a
  // command that leaves a fresh station behind.
  void remove_lock_file();

 private:
  std::string prefix_;
  krz::StationLock lock_;
};

// The transaction directory as the prefix the station's names are joined to.
std::string directory_prefix(const std::string& dir);

// Empty when nothing says a purge is under way in dir; otherwise what does
// (the lock is held, or the journal of an interrupted full purge is there).
// Looking never blocks krz: the lock is only tested, shared, for an instant.
std::string purge_in_progress_note(const std::string& dir);

}  // namespace krzdata
