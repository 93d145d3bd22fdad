// Finding and removing the scratch directories of previews that are gone.
#include "stale_scratches.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "runtime/descriptor.hpp"
#include "scratch_directory.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;

bool process_alive(pid_t process) {
  return ::kill(process, 0) == 0 || errno == EPERM;
}

// The directory itself, opened without following a link, and still the one
// looked at by name: ours, a directory.
krz::Descriptor open_own_directory(const std::string& path) {
  struct stat by_name {};
  if (::lstat(path.c_str(), &by_name) != 0 || !S_ISDIR(by_name.st_mode) ||
      by_name.st_uid != ::geteuid()) {
    return {};
  }
  krz::Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!dir.is_open() || ::fstat(dir.get(), &opened) != 0 || opened.st_dev != by_name.st_dev ||
      opened.st_ino != by_name.st_ino) {
    return {};
  }
  return dir;
}

// The lock of a scratch whose preview is gone, held while it is removed;
// a closed descriptor for a scratch whose lock file was never made (the
// preview was killed between making the directory and its lock). None when
// the lock is held.
std::optional<krz::Descriptor> lock_of_abandoned(const krz::Descriptor& dir) {
  krz::Descriptor lock(
      ::openat(dir.get(), ScratchDirectory::kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.is_open()) {
    if (errno == ENOENT) return krz::Descriptor();
    return std::nullopt;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return lock;
}

void remove_if_stale(const fs::path& path, pid_t owner) {
  if (process_alive(owner)) return;
  const krz::Descriptor dir = open_own_directory(path.string());
  if (!dir.is_open()) return;
  const std::optional<krz::Descriptor> lock = lock_of_abandoned(dir);
  if (!lock) return;
  std::error_code error;
  fs::remove_all(path, error);  // a link inside is removed, never followed
  if (!error) {
    std::fprintf(stderr, "krzdata: removed the scratch copy a killed preview left: %s\n",
                 krz::terminal_safe(path.string()).c_str());
  }
}

}  // namespace

void remove_stale_scratches(const std::string& parent) {
  std::error_code error;
  for (fs::directory_iterator entry(parent, error), end; !error && entry != end;
       entry.increment(error)) {
    if (const std::optional<pid_t> owner = scratch_owner(entry->path().filename().string())) {
      remove_if_stale(entry->path(), *owner);
    }
  }
}

}  // namespace krzdata
