// Replacing a file so that a power loss leaves either the old file or the
// whole new one: a temporary file beside it, written completely, flushed,
// renamed onto the file's name, and the directory flushed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_handle.hpp"
#include "runtime/file_permissions.hpp"

namespace krz {

// A file replaced in one step (IFKRZ, the journal, the hand-over file) is
// written first under its own name with this suffix, then renamed over it.
inline constexpr const char* kReplacementSuffix = ".new";

// What the rename does when a file already bears the target's name.
enum class ExistingTarget { kReplace, kRefuse };

// Directories whose entries a run changed where nothing that follows waits
// for them, only the next program: the journal's removal, a purge log
// created anew. Each is flushed once, after the hand-over file is renamed
// into place and with its directory (replace_durably), instead of once for
// each change: a station whose files and hand-over share a directory flushes
// it once at the end of the run.
class OwedDirectoryFlushes {
 public:
  // The directory that holds path is to be flushed before the next program
  // starts.
  void owe_parent_of(const std::string& path);
  bool owes_parent_of(const std::string& path) const;
  // Flushes every directory owed, once each, in the order first owed; "IO"
  // naming the directory that fails. None is owed afterwards, also after a
  // failure: the error path's hand-over does not try them again.
  void flush();

 private:
  std::vector<std::string> directories_;
};

// Puts temporary, written completely, in place of target: flushes it to the
// disk, closes it, renames it onto target and flushes the directory that
// holds target, and with it every directory owed when given. Each step that
// fails raises "IO" naming the file and the step. The temporary file is the
// caller's to remove after a failure; after a failed directory flush the new
// file already bears target's name.
void replace_durably(FileHandle& temporary, const std::string& target,
                     ExistingTarget existing = ExistingTarget::kReplace,
                     OwedDirectoryFlushes* owed = nullptr);

// bytes as the whole new content of target, through a temporary file of the
// given name, created anew (create_work_file) with the permissions given,
// less the umask; then as replace_durably.
void write_durably(const std::string& target, const std::string& temporary, std::string_view bytes,
                   mode_t permissions, ExistingTarget existing = ExistingTarget::kReplace);
// The same with exactly the permissions of another file, named model_name
// in an error (give_permissions).
void write_durably(const std::string& target, const std::string& temporary, std::string_view bytes,
                   const FilePermissions& permissions, const std::string& model_name,
                   ExistingTarget existing = ExistingTarget::kReplace);

// Makes the entries of the directory that holds path durable: a file created,
// renamed or deleted there survives a power loss only after this. "IO"
// naming the directory on failure.
void sync_parent_directory(const std::string& path);

}  // namespace krz
