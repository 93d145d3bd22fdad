// The system-call table: the real POSIX calls unless a test replaced them.
#include "runtime/system_calls.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace krz {
namespace {

int posix_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

off_t posix_file_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int posix_rename_noreplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL) return -1;
#endif
  // File systems without the no-replace rename: a hard link refuses an
  // existing target just as well, then the old name goes.
  if (::link(from, to) != 0) return -1;
  return ::unlink(from);
}

int posix_sync_directory(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return r;
}

// By name: an entry added to the table cannot take another's place.
const SystemCalls kPosix = {
    .open = posix_open,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fsync = ::fsync,
    .fdatasync = ::fdatasync,
    .ftruncate = ::ftruncate,
    .file_size = posix_file_size,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .flock = ::flock,
    .close = ::close,
    .unlink = ::unlink,
    .link = ::link,
    .rename_noreplace = posix_rename_noreplace,
    .rename_replace = ::rename,
    .sync_directory = posix_sync_directory,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
};

}  // namespace

const SystemCalls& posix_system_calls() {
  return kPosix;
}

SystemCalls& system_calls() {
  static SystemCalls table = kPosix;
  return table;
}

}  // namespace krz
