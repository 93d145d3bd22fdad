// Running krzdata (and krz) as a user would: arguments, standard input,
// environment; what came back on standard output and error and the status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace krz::testing {

namespace fs = std::filesystem;

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A directory of its own for each test, removed at the end.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("krzdata-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs the program with the arguments; input goes to its standard input;
// extra_env entries ("QZSTR=...") replace those of the same name; an entry
// without "=" ("QZCNUM") removes the variable.
inline ToolResult run_program(const std::string& binary, const std::vector<std::string>& args,
                              const std::string& input = "",
                              const std::vector<std::string>& extra_env = {}) {
  TempDir io;
  write_bytes(io / "in", input);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : extra_env) {
      replaced |= entry.substr(0, entry.find('=')) == extra.substr(0, extra.find('='));
    }
    if (!replaced) env_strings.push_back(entry);
  }
  for (const std::string& extra : extra_env) {
    if (extra.find('=') != std::string::npos) env_strings.push_back(extra);
  }
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_strings = {binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string in = (io / "in").string(), out = (io / "out").string(),
                    err = (io / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // A loaded machine may refuse a process for a moment (EAGAIN), and a
  // binary being linked again by a test that builds (the package's build
  // runs the tree's install step) is busy (ETXTBSY) or, until the linker
  // marks it executable, not to be run (EACCES): try again for a while
  // before the test fails on something not its own.
  int rc = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), env.data());
    if (rc != EAGAIN && rc != ETXTBSY && rc != EACCES && rc != ENOMEM) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ToolResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = read_bytes(out);
  result.err = read_bytes(err);
  return result;
}

inline ToolResult krzdata(const std::vector<std::string>& args, const std::string& input = "",
                          const std::vector<std::string>& extra_env = {}) {
  return run_program(KRZDATA_BINARY, args, input, extra_env);
}

// A small generated station with a fixed seed.
inline void generate(const fs::path& dir, int patients, int seed = 7,
                     const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"generate",   dir.string(),
                                   "--patients", std::to_string(patients),
                                   "--seed",     std::to_string(seed)};
  args.insert(args.end(), more.begin(), more.end());
  const ToolResult r = krzdata(args);
  if (r.status != 0) throw std::runtime_error("generate failed: " + r.err);
}

// The backup a krzdata command named on standard error ("the old NAME is
// kept as PATH"); empty when it named none.
inline fs::path kept_path(const std::string& err, const std::string& name) {
  const std::string lead = "the old " + name + " is kept as ";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  return err.substr(start, err.find('\n', start) - start);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a command that heads its output with the station's directories
// ("station: data ..., transactions ..., status ...", or for one directory
// "station: data, transactions, status DIR/") says after that line;
// the whole output when it has no such heading, for the caller's test to fail.
inline std::string after_station_heading(const std::string& out) {
  if (out.rfind("station: data", 0) != 0) return out;
  const std::size_t end = out.find('\n');
  return end == std::string::npos ? std::string() : out.substr(end + 1);
}

}  // namespace krz::testing
