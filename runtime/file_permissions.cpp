// Permissions handed on from file to file, every change through the seam.
#include "runtime/file_permissions.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/file_error.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// Set-user, set-group and sticky bits are never handed on: a data file has
// no use for them, and a copy must not gain what its owner did not give it.
constexpr mode_t kPermissionBits = 0777;

[[noreturn]] void refuse_group(const std::string& path, const FilePermissions& wanted,
                               const std::string& model_name, int error) {
  rt_raise(codes::kFileOpen, "cannot give " + file_display_name(path) + " the group of " +
                                 model_name + " (group " + std::to_string(wanted.group) +
                                 "): " + failure_reason(error) +
                                 "; the suite's other users could not open it; run as a member "
                                 "of that group (" +
                                 path + ")");
}

// Only root may give a file another owner; -1 leaves it as it is.
uid_t owner_to_give(const FilePermissions& wanted) {
  return ::geteuid() == 0 ? wanted.owner : static_cast<uid_t>(-1);
}

}  // namespace

// Whoever left a link can point it at any file: its target's permissions
// are never handed on, and a link stands for a file of the running user's.
std::optional<FilePermissions> permissions_if_any(const std::string& path) {
  struct stat status;
  if (system_calls().lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    raise_io_for(path, "status", errno);
  }
  if (S_ISLNK(status.st_mode)) return owner_only();
  return FilePermissions{status.st_mode & kPermissionBits, status.st_uid, status.st_gid};
}

FilePermissions permissions_of(const std::string& path) {
  const auto permissions = permissions_if_any(path);
  if (!permissions) raise_io_for(path, "status", ENOENT);
  return *permissions;
}

FilePermissions owner_only() {
  return FilePermissions{0600, ::geteuid(), ::getegid()};
}

FilePermissions permissions_or_owner_only(const std::string& path) {
  return permissions_if_any(path).value_or(owner_only());
}

mode_t mode_or_owner_only(const std::string& path) noexcept {
  try {
    return permissions_or_owner_only(path).mode;
  } catch (...) {
    return owner_only().mode;
  }
}

bool may_give_group(gid_t group) {
  if (::geteuid() == 0 || ::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// The group before the mode: until the group is right, the mode the file
// was created with (owner only) keeps everyone else out.
void give_permissions(const Descriptor& file, const std::string& path,
                      const FilePermissions& wanted, const std::string& model_name) {
  const SystemCalls& sys = system_calls();
  const uid_t owner = owner_to_give(wanted);
  if (sys.fchown(file.get(), owner, wanted.group) != 0) {
    refuse_group(path, wanted, model_name, errno);
  }
  if (sys.fchmod(file.get(), wanted.mode & kPermissionBits) != 0) {
    raise_io_for(path, "setting the permissions", errno);
  }
}

void give_permissions_or_keep_group(const Descriptor& file, const std::string& path,
                                    const FilePermissions& wanted) {
  const SystemCalls& sys = system_calls();
  const uid_t owner = owner_to_give(wanted);
  mode_t mode = wanted.mode & kPermissionBits;
  if (sys.fchown(file.get(), owner, wanted.group) != 0) mode &= ~static_cast<mode_t>(S_IRWXG);
  if (sys.fchmod(file.get(), mode) != 0) {
    raise_io_for(path, "setting the permissions", errno);
  }
}

void check_group_can_be_given(const std::string& path, const FilePermissions& wanted,
                              const std::string& model_name) {
  if (!may_give_group(wanted.group)) refuse_group(path, wanted, model_name, EPERM);
}

}  // namespace krz
