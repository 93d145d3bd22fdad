// Test helper: a fresh temporary station directory, removed afterwards, and
// whole-file reads and writes of the bytes in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace krz::testing {

// Owns one directory for its lifetime; names passed to the methods are relative to it.
class StationDir {
 public:
  StationDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "krz-runtime-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern must be writable and holds the real name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  // A copy would remove the same directory a second time.
  StationDir(const StationDir&) = delete;
  StationDir& operator=(const StationDir&) = delete;
  ~StationDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // A missing file reads as an empty string; use exists to tell the two apart.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Follows links, so a dangling link counts as absent.
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

 private:
  std::filesystem::path root_;
};

}  // namespace krz::testing
