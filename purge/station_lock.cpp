// The station lock, an advisory lock on a file that is never removed (so two
// runs can never lock two different files of the same name).
#include "purge/station_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "purge/error_codes.hpp"
#include "values/runtime_error.hpp"
#include "values/system_calls.hpp"

namespace krz {

void StationLock::acquire(const std::string& prefix) {
  if (held()) return;
  std::string path = prefix + kFileName;
  int fd = system_calls().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    rt_raise(codes::kFileOpen,
             "cannot open the station lock " + path + ": " + std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    system_calls().close(fd);
    if (error == EWOULDBLOCK) {
      rt_raise(codes::kStationInUse, "station in use: another purge is running (" + path + ")");
    }
    rt_raise(codes::kFileIo, "cannot lock the station " + path + ": " + std::strerror(error));
  }
  fd_ = fd;
}

void StationLock::release() {
  if (fd_ >= 0) system_calls().close(fd_);
  fd_ = -1;
}

}  // namespace krz
