// Making and, on failure, unmaking a new station's directory.
#include "made_directory.hpp"

#include <filesystem>

#include "runtime/descriptor.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;

// The highest of dir and its parents that does not exist yet; empty when dir exists.
fs::path first_missing(const fs::path& dir) {
  std::error_code error;
  fs::path missing;
  for (fs::path at = fs::absolute(dir).lexically_normal(); !at.empty() && at != at.parent_path();
       at = at.parent_path()) {
    if (fs::exists(fs::symlink_status(at, error))) break;
    missing = at;
  }
  return missing;
}

}  // namespace

MadeDirectory::MadeDirectory(const std::string& dir) : made_(first_missing(dir).string()) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) {
    std::error_code ignored;
    if (!made_.empty()) fs::remove_all(made_, ignored);
    throw ToolError("cannot create " + dir + ": " + krz::failure_reason(error.value()));
  }
}

MadeDirectory::~MadeDirectory() {
  if (made_.empty()) return;
  std::error_code ignored;
  fs::remove_all(made_, ignored);
}

}  // namespace krzdata
