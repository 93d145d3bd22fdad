// The station lock, an advisory lock on a file that is never removed (so two
// runs can never lock two different files of the same name).
#include "purgefiles/station_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "datafiles/catalogue.hpp"
#include "purgefiles/error_codes.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/station_file_open.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {

void StationLock::acquire(const std::string& prefix) {
  if (held()) return;
  std::string path = prefix + kFileName;
  bool created = false;
  Descriptor file = open_or_create(path, O_RDWR | O_CLOEXEC, 0600, created);
  if (!file.is_open()) {
    rt_raise(codes::kFileOpen,
             "cannot open the station lock " + path + ": " + failure_reason(errno));
  }
  // Every user of the suite who may purge must be able to open the lock:
  // it takes the permissions of the transaction file beside it.
  if (created) {
    const std::string model = prefix + std::string(catalogue::kTransactions.name);
    give_permissions(file, path, permissions_or_owner_only(model), file_display_name(model));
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
