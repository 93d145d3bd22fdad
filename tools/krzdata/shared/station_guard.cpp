// Taking and testing the station lock for krzdata's commands.
#include "station_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "purgefiles/error_codes.hpp"
#include "purgefiles/journal.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/system_calls.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

// Asks for a shared lock without waiting: that is refused with EWOULDBLOCK while another open of
// the file holds it exclusively, and other readers testing at the same moment do not refuse each
// other.
bool lock_is_held(const std::string& path) {
  const krz::Descriptor file = krz::Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) return false;  // no lock file: no purge has ever locked here
  if (::flock(file.get(), LOCK_SH | LOCK_NB) == 0) return false;  // ends with the descriptor
  // Any other flock failure counts as not held.
  return errno == EWOULDBLOCK;
}

}  // namespace

// Names are appended straight to the result: "" gives "./", "trans" gives "trans/", and "trans/"
// stays as it is.
std::string directory_prefix(const std::string& dir) {
  if (dir.empty()) return "./";
  return dir.back() == '/' ? dir : dir + "/";
}

StationGuard::StationGuard(const std::string& prefix) : prefix_(prefix) {
  try {
    lock_.acquire(prefix_);
  } catch (const krz::RuntimeError& e) {
    // Only this code gets the advice to try again; other lock failures keep their own text.
    if (e.code() == krz::codes::kStationInUse) {
      throw ToolError("station in use: krz is running on " + prefix_ +
                      " (it holds KRZLOCK); nothing was changed, try again when it has finished");
    }
    throw ToolError(e.text());
  }
}

void StationGuard::remove_lock_file() {
  const std::string path = prefix_ + krz::StationLock::kFileName;
  // A lock file already gone counts as removed, and the directory is still synced.
  if (krz::system_calls().unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw ToolError("cannot remove " + path + ": " + krz::failure_reason(errno));
  }
  // The unlink changes the directory, not the file, so the directory is what must reach the disk.
  try {
    krz::sync_parent_directory(path);
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
}

std::string purge_in_progress_note(const std::string& dir) {
  const std::string prefix = directory_prefix(dir);
  // Tested before the journal, so that a journal found under a held lock is not reported as an
  // interrupted purge.
  if (lock_is_held(prefix + krz::StationLock::kFileName)) {
    return "krz is running on " + prefix +
           " (it holds KRZLOCK): what is read may be a purge in "
           "progress";
  }
  if (std::filesystem::exists(prefix + krz::PurgeJournal::kFileName)) {
    return "a full purge was interrupted after its first pass (" + prefix +
           krz::PurgeJournal::kFileName + " is there); the next krz run finishes it";
  }
  return {};
}

}  // namespace krzdata
