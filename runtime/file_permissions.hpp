// The permissions of a station file, and handing them on to a file that
// replaces it or stands in for it: a practice shares the station between the
// suite's users through a group, and patient data must never become more
// readable than it was.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "runtime/descriptor.hpp"

namespace krz {

struct FilePermissions {
  mode_t mode = 0600;  // the permission bits only
  uid_t owner = 0;
  gid_t group = 0;
};

// The permissions of the file at path, through the system-call seam (owner
// only for a symbolic link: a target's are never handed on); nothing when
// there is no file, "IO" naming the path for any other failure.
std::optional<FilePermissions> permissions_if_any(const std::string& path);
// The same for a file that must be there: "IO" naming the path when it is not.
FilePermissions permissions_of(const std::string& path);

// Read and write for the running user alone: for a file whose model is
// not there.
FilePermissions owner_only();
// The permissions of path, or owner_only() when there is no file.
FilePermissions permissions_or_owner_only(const std::string& path);

// The mode of the file at path, or owner_only()'s when it cannot be looked
// at (missing, a link, any failure): never raises, for a limit asked on the
// way to the error program.
mode_t mode_or_owner_only(const std::string& path) noexcept;

// Whether the running user may give a file this group: root may give any,
// another user only its own groups.
bool may_give_group(gid_t group);

// Gives the open file at path the group (and, for root, the owner) of
// wanted, then its mode. "FO" naming the file, the model and why when the
// group cannot be given: the suite's other users could not open the file.
// model_name names the file whose permissions are handed on.
void give_permissions(const Descriptor& file, const std::string& path,
                      const FilePermissions& wanted, const std::string& model_name);

// The same for a file that must be written whatever its group (the
// hand-over that starts the next program): when the group cannot be given,
// the file keeps the group it was created with and none of the group's
// bits, so no group reads it that was not meant to. "IO" naming the path
// when the mode cannot be set.
void give_permissions_or_keep_group(const Descriptor& file, const std::string& path,
                                    const FilePermissions& wanted);

// Refuses ("FO", as give_permissions) before anything is written when a file
// to be created later could not be given the group of its model.
void check_group_can_be_given(const std::string& path, const FilePermissions& wanted,
                              const std::string& model_name);

}  // namespace krz
