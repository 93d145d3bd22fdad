// Creation and opening for writing, every call through the system-call seam.
#include "runtime/station_file_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "runtime/system_calls.hpp"

namespace krz {
namespace {

// Removes what stands at path unless it is a directory; true when the name
// is free afterwards.
bool clear_the_name(const std::string& path) {
  const SystemCalls& sys = system_calls();
  struct stat status;
  if (sys.lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return sys.unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

Descriptor create_work_file(const std::string& path, int flags, mode_t mode) {
  if (!clear_the_name(path)) return Descriptor();
  return Descriptor::open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

Descriptor open_for_writing(const std::string& path, int flags) {
  return Descriptor::open(path, flags | O_NOFOLLOW);
}

// A file that appears between the two opens (another run creating it) is
// opened as it stands.
Descriptor open_or_create(const std::string& path, int flags, mode_t mode, bool& created) {
  created = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Descriptor file = open_for_writing(path, flags);
    if (file.is_open() || errno != ENOENT) return file;
    file = Descriptor::open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (file.is_open()) {
      created = true;
      return file;
    }
    if (errno != EEXIST) return file;
  }
  return Descriptor();
}

}  // namespace krz
