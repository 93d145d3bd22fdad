// The station lock, an advisory lock on a file that is never removed (so two
// runs can never lock two different files of the same name).
#include "purge/station_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "purge/error_codes.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {

void StationLock::acquire(const std::string& prefix) {
  if (held()) return;
  std::string path = prefix + kFileName;
  Descriptor file = Descriptor::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (!file.is_open()) {
    rt_raise(codes::kFileOpen,
             "cannot open the station lock " + path + ": " + failure_reason(errno));
  }
  if (system_calls().flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      rt_raise(codes::kStationInUse, "station in use: another purge is running (" + path + ")");
    }
    rt_raise(codes::kFileIo, "cannot lock the station " + path + ": " + failure_reason(errno));
  }
  file_ = std::move(file);
}

// Nothing was written to the lock file, so a failed close loses nothing: the
// lock ends with the descriptor all the same.
void StationLock::release() {
  static_cast<void>(file_.close());
}

}  // namespace krz
