// Tests of the durable replacement of a file: the order of its steps, each
// step failing, the refusal to replace, and a channel's file put in place.
#include "runtime/durable_replacement.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "expect_error.hpp"
#include "runtime/channels.hpp"
#include "runtime/system_calls.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::expect_error;
using testing::StationDir;

// ---------------------------------------------------------------------------
// The seam: the steps that change the files or make them durable, in order;
// the one named in g_failing fails with EIO
// ---------------------------------------------------------------------------

std::vector<std::string> g_steps;
std::string g_failing;

bool step(const char* name) {
  g_steps.emplace_back(name);
  if (g_failing != name) return false;
  errno = EIO;
  return true;
}

const SystemCalls& real() {
  return posix_system_calls();
}

void install_recording_calls() {
  g_steps.clear();
  SystemCalls& t = system_calls();
  t.open = [](const char* p, int f, mode_t m) { return step("open") ? -1 : real().open(p, f, m); };
  t.pwrite = [](int fd, const void* b, std::size_t n, off_t o) -> ssize_t {
    return step("pwrite") ? -1 : real().pwrite(fd, b, n, o);
  };
  t.fsync = [](int fd) { return step("fsync") ? -1 : real().fsync(fd); };
  t.close = [](int fd) {
    const int result = real().close(fd);
    return step("close") ? -1 : result;
  };
  t.rename_replace = [](const char* a, const char* b) {
    return step("rename_replace") ? -1 : real().rename_replace(a, b);
  };
  t.rename_noreplace = [](const char* a, const char* b) {
    return step("rename_noreplace") ? -1 : real().rename_noreplace(a, b);
  };
  t.sync_directory = [](const char* p) {
    return step("sync_directory") ? -1 : real().sync_directory(p);
  };
}

class DurableReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("IFKRZ", "old");
    g_failing.clear();
    install_recording_calls();
  }
  void write_new() { write_durably(dir.path("IFKRZ"), dir.path("IFKRZ.new"), "new", 0666); }

  StationDir dir;
  ScopedSystemCalls restore;
};

// A power loss may drop whatever is not flushed, in any order: the bytes
// must be on the disk before the name points at them, and the name is only
// durable once the directory is.
TEST_F(DurableReplacement, FlushesTheFileBeforeTheRenameAndTheDirectoryAfter) {
  write_new();
  const std::vector<std::string> expected = {"open",  "pwrite",         "fsync",
                                             "close", "rename_replace", "sync_directory"};
  EXPECT_EQ(g_steps, expected);
  EXPECT_EQ(dir.read("IFKRZ"), "new");
  EXPECT_FALSE(dir.exists("IFKRZ.new"));
}

TEST_F(DurableReplacement, EachFailingStepRaisesIONamingTheFileAndTheStep) {
  struct Case {
    const char* step;
    const char* text;
    const char* target_after;  // what IFKRZ then holds
  };
  const Case cases[] = {
      {"open", "create of IFKRZ.new failed", "old"},
      {"pwrite", "write of IFKRZ.new failed", "old"},
      {"fsync", "sync of IFKRZ.new failed", "old"},
      {"close", "close of IFKRZ.new failed", "old"},
      {"rename_replace", "putting IFKRZ.new in place of IFKRZ failed", "old"},
      {"sync_directory", "directory flush of ", "new"},
  };
  const std::string directory = std::filesystem::path(dir.path("IFKRZ")).parent_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    dir.write("IFKRZ", "old");
    g_failing = c.step;
    expect_error([&] { write_new(); }, codes::kFileIo, {c.text, directory});
    EXPECT_EQ(dir.read("IFKRZ"), c.target_after);
  }
}

TEST_F(DurableReplacement, RefusingReplacementLeavesTheFileThereAndTheTemporary) {
  expect_error(
      [&] {
        write_durably(dir.path("IFKRZ"), dir.path("IFKRZ.new"), "new", 0666,
                      ExistingTarget::kRefuse);
      },
      codes::kFileIo, {"putting IFKRZ.new in place of IFKRZ failed"});
  EXPECT_EQ(dir.read("IFKRZ"), "old");
  EXPECT_EQ(dir.read("IFKRZ.new"), "new");

  write_durably(dir.path("KRZJRNL"), dir.path("KRZJRNL.new"), "journal", 0644,
                ExistingTarget::kRefuse);
  EXPECT_EQ(dir.read("KRZJRNL"), "journal");
}

// The channel writes out what it buffered before the flush, and is free
// afterwards whether or not the replacement succeeded.
TEST_F(DurableReplacement, ChannelFileIsWrittenOutAndPutInPlace) {
  Channels channels;
  for (const char* failing : {"fsync", ""}) {
    SCOPED_TRACE(failing);
    g_failing = failing;
    channels.open_new(ConstString(dir.path("IFKRZ.new")), 0, 9);
    channels.write(9, "si", {ConstString("010195"), std::int16_t{30}});
    if (*failing) {
      expect_error([&] { channels.close_replacing(9, dir.path("IFKRZ")); }, codes::kFileIo,
                   {"sync of IFKRZ.new failed"});
      EXPECT_EQ(dir.read("IFKRZ"), "old");
    } else {
      channels.close_replacing(9, dir.path("IFKRZ"));
      EXPECT_EQ(dir.read("IFKRZ"), "\"010195\",30\n");
    }
    EXPECT_FALSE(channels.is_open(9));
  }
}

}  // namespace
}  // namespace krz
