// The narrow seam for the system calls on station files, so that a test can
// make any one of them fail: every open, read, write, flush (of the whole file
// or of its bytes alone), truncation, size, status, lock, close, deletion,
// rename and second name (a hard link) of a file and every directory flush,
// and every change of a new file's permissions, goes through the table below.
// Around it go krzdata's read-only mappings (fstat, mmap), and what krzdata
// does with its own folders and locks rather than the station's files: the
// backup folders it makes (mkdir), the preview's scratch and its lock and the
// test of whether krz holds the station (flock), and the removal of a scratch
// or of what generate made (remove_all).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace krz {

// Each entry behaves as the POSIX call of its name: a result of -1 with errno
// set on failure. rename_noreplace renames without ever replacing an existing
// target (EEXIST then); sync_directory makes the directory's entries durable.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t size, off_t offset);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);  // the bytes only: not a new size, nor a name
  int (*ftruncate)(int fd, off_t size);
  off_t (*file_size)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);   // follows symbolic links
  int (*lstat)(const char* path, struct stat* status);  // the link itself
  int (*flock)(int fd, int operation);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*link)(const char* existing, const char* new_name);
  int (*rename_noreplace)(const char* from, const char* to);
  int (*rename_replace)(const char* from, const char* to);  // atomically replaces the target
  int (*sync_directory)(const char* path);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
};

// The table in force; a test may replace entries and must restore them (see
// ScopedSystemCalls).
SystemCalls& system_calls();
// The real calls.
const SystemCalls& posix_system_calls();

// Restores the table on leaving a scope.
class ScopedSystemCalls {
 public:
  ScopedSystemCalls() : saved_(system_calls()) {}
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;
  ~ScopedSystemCalls() { system_calls() = saved_; }

 private:
  SystemCalls saved_;
};

}  // namespace krz
