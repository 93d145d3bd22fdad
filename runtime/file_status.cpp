// File status by name, every question one call through the seam.
#include "runtime/file_status.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "runtime/file_error.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

using StatusCall = int (*)(const char*, struct stat*);

// The status, or none when there is no file; "IO" for any other failure.
std::optional<struct stat> status_of(const std::string& path, StatusCall call) {
  struct stat status;
  if (call(path.c_str(), &status) == 0) return status;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  raise_io_for(path, "status", errno);
}

}  // namespace

bool file_exists(const std::string& path) {
  return status_of(path, system_calls().stat).has_value();
}

std::int64_t file_size_or_none(const std::string& path) {
  const auto status = status_of(path, system_calls().stat);
  return status ? static_cast<std::int64_t>(status->st_size) : -1;
}

bool is_directory(const std::string& path) {
  const auto status = status_of(path, system_calls().lstat);
  return status && S_ISDIR(status->st_mode);
}

bool is_symbolic_link(const std::string& path) {
  const auto status = status_of(path, system_calls().lstat);
  return status && S_ISLNK(status->st_mode);
}

}  // namespace krz
