// The directory a preview copies the station into: a copy of patient data,
// so it is owner-only, lives no longer than the preview, and is named and
// locked so that the next preview can tell one whose preview was killed
// (see stale_scratches.hpp).
//
// Its name is krzdata-preview-PID-XXXXXX (PID the preview's process, six
// letters and digits of its own); it holds krzdata-preview.lock, locked
// exclusively (flock) from just after the directory is made until it is
// removed, by the preview and the process it runs the purge in.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/descriptor.hpp"

namespace krzdata {

class ScratchDirectory {
 public:
  static constexpr std::string_view kNamePrefix = "krzdata-preview-";
  static constexpr const char* kLockName = "krzdata-preview.lock";

  // A new directory under parent, mode 0700, with its lock taken;
  // ToolError when it cannot be made.
  explicit ScratchDirectory(const std::string& parent);
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() { remove(); }

  const std::string& path() const { return path_; }
  // Removes the directory with all in it, then lets go of its lock; once.
  void remove();

 private:
  std::string path_;
  krz::Descriptor lock_;
};

// The process a scratch directory's name gives; none when the name is not
// exactly one of a scratch directory.
std::optional<pid_t> scratch_owner(std::string_view name);

}  // namespace krzdata
