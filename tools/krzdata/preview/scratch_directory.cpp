// Making, locking and removing a preview's scratch directory.
#include "scratch_directory.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <vector>

#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;

// Used both to build the name and to check it in scratch_owner, so the two stay in step.
constexpr std::size_t kUniqueLetters = 6;  // mkdtemp's XXXXXX

bool letters_and_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// A throw from here skips the destructor, so a failure after mkdtemp has to remove the directory
// itself.
ScratchDirectory::ScratchDirectory(const std::string& parent) {
  const std::string pattern = (fs::path(parent) / std::string(kNamePrefix)).string() +
                              std::to_string(::getpid()) + "-" + std::string(kUniqueLetters, 'X');
  // mkdtemp writes the chosen letters over the X's, so it needs a writable, NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {  // mode 0700
    throw ToolError("cannot make a scratch directory in " + parent + ": " +
                    krz::failure_reason(errno));
  }
  path_ = name.data();
  const std::string lock_path = path_ + "/" + kLockName;
  lock_ = krz::Descriptor(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock_.is_open() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because remove() may change errno before the message is built.
    const int error = errno;
    remove();
    throw ToolError("cannot lock the scratch directory " + lock_path + ": " +
                    krz::failure_reason(error));
  }
}

// The lock is released only after the tree is gone, so a sweep for stale scratches cannot take it
// midway. Clearing path_ makes a later call, such as the destructor's, do nothing.
void ScratchDirectory::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // a link inside is removed, never followed
  path_.clear();
  lock_ = krz::Descriptor();
}

// For krzdata-preview-412-aB3xY9 the prefix is cut, the dash is found at 3, six letters and digits
// remain after it, and 412 is returned.
std::optional<pid_t> scratch_owner(std::string_view name) {
  if (!name.starts_with(ScratchDirectory::kNamePrefix)) return std::nullopt;
  name.remove_prefix(ScratchDirectory::kNamePrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != kUniqueLetters ||
      !letters_and_digits(name.substr(dash + 1))) {
    return std::nullopt;
  }
  pid_t owner = 0;
  const std::string_view digits = name.substr(0, dash);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), owner);
  // The whole part before the dash must be a number that fits: 41x stops early and is refused.
  // Zero is refused too, since kill would take it as a process group.
  if (error != std::errc() || end != digits.data() + digits.size() || owner <= 0) {
    return std::nullopt;
  }
  return owner;
}

}  // namespace krzdata
