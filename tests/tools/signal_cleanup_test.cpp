// No copy of patient data outlives a krzdata command: a preview ended by a
// signal or a closed pipe leaves no scratch copy and its purge stops with it;
// what a preview killed outright left the next one removes, and nothing
// else; a load ended by a signal leaves no temporary file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tool_run.hpp"

namespace krz::testing {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// krzdata started with standard input and output on pipes the test holds,
// and the signals at their defaults whatever the test runner ignores.
class Started {
 public:
  explicit Started(const std::vector<std::string>& args, const fs::path& err) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> strings = {KRZDATA_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (const int fd : {in[0], in[1], out[0], out[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&pid_, KRZDATA_BINARY, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start krzdata");
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_input();
    close_output();
  }

  void signal(int signal) const { ::kill(pid_, signal); }
  // Some of what it printed, at most a piece: the rest stays unread.
  std::string read_some_output() const {
    char piece[4096];
    const ssize_t got = ::read(output_, piece, sizeof piece);
    return got > 0 ? std::string(piece, static_cast<std::size_t>(got)) : std::string();
  }
  void close_output() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // The raw wait status.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// Waits (at most ten seconds) until a file of the directory satisfies found.
template <class Found>
fs::path await_entry(const fs::path& dir, Found found) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
      if (found(entry.path())) return entry.path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("nothing appeared in " + dir.string());
}

bool is_scratch(const fs::path& path) {
  return path.filename().string().starts_with("krzdata-preview-");
}

// A station whose preview prints more than a pipe holds: with its output
// unread the preview cannot end by itself, so a signal always finds it
// running.
struct PreviewedStation {
  TempDir dir;
  fs::path station = dir / "station";
  fs::path scratch = dir / "scratch";

  PreviewedStation() {
    generate(station, 3000);
    fs::create_directories(scratch);
  }
  std::vector<std::string> preview_args() const {
    return {"preview", station.string(), "--json", "--scratch-dir", scratch.string()};
  }
  // The lock the preview holds on its scratch directory, opened as soon as
  // it is there: free again only once no process of the preview is left.
  int open_scratch_lock() const {
    const fs::path made = await_entry(scratch, is_scratch);
    const fs::path lock = await_entry(
        made, [](const fs::path& path) { return path.filename() == "krzdata-preview.lock"; });
    return ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  }
};

TEST(KrzdataSignals, APreviewEndedBySignalLeavesNoScratchAndStopsItsPurge) {
  const PreviewedStation station;
  for (const int signal : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal));
    Started preview(station.preview_args(), station.dir / "err");
    const int lock = station.open_scratch_lock();
    ASSERT_GE(lock, 0);
    preview.signal(signal);
    const int status = preview.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(fs::is_empty(station.scratch));
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "a process of the preview lives on";
    ::close(lock);
  }
}

TEST(KrzdataSignals, APreviewWhoseReaderGoesLeavesNoScratchAndEndsAsAClosedPipeDoes) {
  const PreviewedStation station;
  Started preview(station.preview_args(), station.dir / "err");
  const int lock = station.open_scratch_lock();
  ASSERT_GE(lock, 0);
  EXPECT_TRUE(preview.read_some_output().starts_with("{\"mode\""));  // what head -1 reads
  preview.close_output();
  const int status = preview.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_TRUE(fs::is_empty(station.scratch));
  EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "a process of the preview lives on";
  ::close(lock);
}

TEST(KrzdataSignals, WhatAPreviewKilledOutrightLeftTheNextOneRemoves) {
  const PreviewedStation station;
  Started preview(station.preview_args(), station.dir / "err");
  const int lock = station.open_scratch_lock();
  ASSERT_GE(lock, 0);
  preview.signal(SIGKILL);  // no cleanup: as a power cut leaves it
  preview.wait();
  ASSERT_FALSE(fs::is_empty(station.scratch));
  // Its purge dies with it: the lock comes free.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(lock);
  const ToolResult next = krzdata(station.preview_args());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(fs::is_empty(station.scratch));
  EXPECT_NE(next.err.find("removed the scratch copy a killed preview left"), std::string::npos)
      << next.err;
}

// A process number that no process has: a child's, once it has ended.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(KrzdataSignals, TheNextPreviewRemovesTheScratchOfAKilledOneAndNothingElse) {
  TempDir dir;
  const fs::path station = dir / "station", scratch = dir / "scratch",
                 elsewhere = dir / "elsewhere";
  generate(station, 20);
  fs::create_directories(scratch);
  fs::create_directories(elsewhere);
  write_bytes(elsewhere / "PMAS", "kept");
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(::getpid());
  const auto scratch_of = [&](const std::string& owner, const std::string& letters,
                              bool with_lock) {
    const fs::path made = scratch / ("krzdata-preview-" + owner + "-" + letters);
    fs::create_directories(made / "sub");
    write_bytes(made / "PMAS", "patient data");
    write_bytes(made / "sub" / "TRANS", "patient data");
    if (with_lock) write_bytes(made / "krzdata-preview.lock", "");
    return made;
  };
  struct Case {
    const char* what;
    fs::path path;
    bool removed;
  };
  const fs::path other_name = scratch / ("krzdata-previews-" + dead + "-Abcdef");
  fs::create_directories(other_name);
  const fs::path held = scratch_of(dead, "Held01", true);
  const int held_lock = ::open((held / "krzdata-preview.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held_lock, LOCK_EX), 0);
  const Case cases[] = {
      {"killed preview, lock free", scratch_of(dead, "Stale1", true), true},
      {"killed before its lock was made", scratch_of(dead, "NoLock", false), true},
      {"lock held (a preview still running)", held, false},
      {"live process, being made", scratch_of(alive, "Making", false), false},
      {"live process, lock free", scratch_of(alive, "Reused", true), false},
      {"five letters", scratch_of(dead, "Short", true), false},
      {"no process number", scratch_of("x", "Abcdef", true), false},
      {"another name", other_name, false},
  };
  const fs::path link = scratch / ("krzdata-preview-" + dead + "-Link01");
  fs::create_directory_symlink(elsewhere, link);
  const fs::path file = scratch / ("krzdata-preview-" + dead + "-File01");
  write_bytes(file, "patient data");

  const ToolResult r =
      krzdata({"preview", station.string(), "--json", "--scratch-dir", scratch.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!fs::exists(c.path), c.removed);
    EXPECT_EQ(r.err.find(c.path.string()) != std::string::npos, c.removed) << r.err;
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(elsewhere / "PMAS"), "kept");
  EXPECT_TRUE(fs::is_regular_file(file));
  ::close(held_lock);
}

TEST(KrzdataSignals, ALoadEndedBySignalLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path station = dir / "station";
  generate(station, 20);
  const std::string accounts = read_bytes(station / "ACCOUNTS");
  for (const int signal : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal));
    Started load({"load", (station / "ACCOUNTS").string()}, dir / "err");
    // load waits for its input with its temporary file made.
    await_entry(station, [](const fs::path& path) {
      return path.filename().string().starts_with("ACCOUNTS.krzdata-");
    });
    load.signal(signal);
    const int status = load.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (const auto& entry : fs::directory_iterator(station)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("ACCOUNTS.krzdata-"))
          << entry.path();
    }
    EXPECT_EQ(read_bytes(station / "ACCOUNTS"), accounts);
  }
}

}  // namespace
}  // namespace krz::testing
