// The scratch directory of one fuzzing process: the files a target hands to
// a reader are written here, and the directory goes when the process ends.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace krz::fuzz {

class ScratchDir {
 public:
  // Created on first use, under TMPDIR (or /tmp).
  static const ScratchDir& get() {
    static const ScratchDir dir;
    return dir;
  }

  // The directory with its separator, as a directory prefix is written.
  std::string prefix() const { return root_.string() + "/"; }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Replaces the file's bytes with exactly these.
  void write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
      std::fprintf(stderr, "fuzz: cannot write %s\n", path(name).c_str());
      std::abort();
    }
  }

  // The file's bytes, all of them.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "krz-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz: mkdtemp");
      std::abort();
    }
    root_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
};

// A finding: says what went wrong and aborts, so the fuzzer keeps the input.
[[noreturn]] inline void finding(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace krz::fuzz
