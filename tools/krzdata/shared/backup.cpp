// Keeping the old files of a station before a command replaces them.
#include "backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "file_copy.hpp"
#include "replacing_file.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/system_calls.hpp"
#include "signal_cleanup.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;

std::string start_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

[[noreturn]] void fail(const std::string& what, int error) {
  throw ToolError("cannot keep a backup: " + what + ": " + krz::failure_reason(error));
}

void sync_entry(const std::string& path) {
  try {
    krz::sync_parent_directory(path);
  } catch (const krz::RuntimeError& e) {
    throw ToolError("cannot keep a backup: " + e.text());
  }
}

// A link at the backups' name would carry the old files wherever it points.
void refuse_unless_directory(const std::string& path) {
  struct stat info {};
  if (krz::system_calls().lstat(path.c_str(), &info) != 0) fail("look at " + path, errno);
  if (!S_ISDIR(info.st_mode)) fail(path + " is not a directory", ENOTDIR);
}

// A file system without hard links gets a copy, flushed. Half a copy is no
// backup, only patient data where nobody looks for it: a failure or a signal
// that ends the command meanwhile removes it.
void copy_durably(const std::string& from, const std::string& to) {
  const RemovedOnSignal unfinished(to);
  try {
    copy_station_file(from, to, CopyFlush::kDurable, "cannot keep a backup: ");
  } catch (const ToolError&) {
    krz::system_calls().unlink(to.c_str());
    throw;
  }
}

}  // namespace

Backup::Backup() : stamp_(start_stamp()) {}

std::string Backup::folder_for(const std::string& dir) {
  if (auto known = folders_.find(dir); known != folders_.end()) return known->second;
  const std::string parent = dir + kFolderName;
  // Owner-only: the old files are patient data, and a backup must be no
  // more readable than they were.
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) fail("create " + parent, errno);
  refuse_unless_directory(parent);
  sync_entry(parent);
  // A folder of its own, even for two commands in the same second.
  std::string folder;
  for (int n = 1;; ++n) {
    folder = parent + "/" + stamp_;
    if (n > 1) folder.append("-").append(std::to_string(n));
    if (::mkdir(folder.c_str(), 0700) == 0) break;
    if (errno != EEXIST) fail("create " + folder, errno);
  }
  sync_entry(folder);
  folders_.emplace(dir, folder);
  return folder;
}

// A hard link keeps the old bytes without copying them: the replacement that
// follows gives the name a new file and leaves the old one to the link.
void Backup::keep(const std::string& path) {
  if (kept_.contains(path)) return;
  struct stat info {};
  const krz::SystemCalls& sys = krz::system_calls();
  if (sys.lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    fail("look at " + path, errno);
  }
  const fs::path file(path);
  std::string dir = file.parent_path().string();
  dir = dir.empty() ? "./" : dir + "/";
  const std::string kept = folder_for(dir) + "/" + file.filename().string();
  if (sys.link(path.c_str(), kept.c_str()) != 0) {
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP) {
      fail("link " + path, errno);
    }
    copy_durably(path, kept);
  }
  sync_entry(kept);
  kept_.insert(path);
  std::fprintf(stderr, "krzdata: the old %s is kept as %s\n", file.filename().c_str(),
               kept.c_str());
}

// Written whole under a temporary name and renamed, so that a .cut file is
// either all the bytes or none.
std::string Backup::keep_cut(const std::string& path, std::string_view bytes) {
  const fs::path file(path);
  std::string dir = file.parent_path().string();
  dir = dir.empty() ? "./" : dir + "/";
  const std::string kept = folder_for(dir) + "/" + file.filename().string() + ".cut";
  ReplacingFile piece(kept);
  piece.append(bytes);
  piece.commit();
  std::fprintf(stderr, "krzdata: the %zu bytes cut short at the end of %s are kept as %s\n",
               bytes.size(), file.filename().c_str(), kept.c_str());
  return kept;
}

}  // namespace krzdata
