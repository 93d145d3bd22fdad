// Tests of the durable replacement of a file: the order of its steps, each
// step failing, the refusal to replace, and a channel's file put in place.
#include "runtime/durable_replacement.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "counting_system_calls.hpp"
#include "expect_error.hpp"
#include "runtime/channels.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/station_file_open.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::CountingSystemCalls;
using testing::expect_error;
using testing::SeamCall;
using testing::StationDir;
using testing::SystemCall;

// ---------------------------------------------------------------------------
// The seam: the steps that change the files or make them durable, in order;
// every call of the entry named in g_failing fails with EIO
// ---------------------------------------------------------------------------

std::vector<std::string> g_steps;
std::vector<std::string> g_directories_flushed;
std::string g_failing;

int record_step(const SeamCall& call) {
  static const std::set<std::string_view> kChanging = {
      "open",   "pwrite",           "fsync",          "fdatasync",      "ftruncate", "close",
      "unlink", "rename_noreplace", "rename_replace", "sync_directory", "fchmod",    "fchown"};
  if (kChanging.count(call.name())) g_steps.emplace_back(call.name());
  if (call.of_directory()) g_directories_flushed.push_back(call.path);
  return g_failing == call.name() ? EIO : 0;
}

class DurableReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("IFKRZ", "old");
    g_failing.clear();
    g_steps.clear();
    g_directories_flushed.clear();
  }
  void write_new() { write_durably(dir.path("IFKRZ"), dir.path("IFKRZ.new"), "new", 0666); }
  void replace_owing(OwedDirectoryFlushes& owed) {
    FileHandle file(dir.path("IFKRZ.new"),
                    create_work_file(dir.path("IFKRZ.new"), O_WRONLY | O_CLOEXEC));
    file.write_at(0, "new", 3);
    replace_durably(file, dir.path("IFKRZ"), ExistingTarget::kReplace, &owed);
  }

  StationDir dir;
  CountingSystemCalls seam{record_step};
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

// Directories owed before (a journal removed in another directory, a log
// created beside the file) are flushed after the rename with the file's
// own, each once; a failed flush leaves none owed, so that the error path's
// hand-over does not fail on it again.
TEST_F(DurableReplacement, OwedDirectoriesAreFlushedOnceEachAfterTheRename) {
  std::filesystem::create_directory(dir.path("trans"));
  const std::string trans = dir.path("trans");
  const std::string here = std::filesystem::path(dir.path("IFKRZ")).parent_path().string();
  OwedDirectoryFlushes owed;
  owed.owe_parent_of(dir.path("trans/KRZJRNL"));
  owed.owe_parent_of(dir.path("KRZLOG"));
  owed.owe_parent_of(dir.path("trans/POINTER"));
  EXPECT_TRUE(owed.owes_parent_of(dir.path("IFKRZ")));
  replace_owing(owed);
  const std::vector<std::string> steps = {
      "open", "pwrite", "fsync", "close", "rename_replace", "sync_directory", "sync_directory"};
  EXPECT_EQ(g_steps, steps);
  EXPECT_EQ(g_directories_flushed, (std::vector<std::string>{trans, here}));
  EXPECT_FALSE(owed.owes_parent_of(dir.path("IFKRZ")));

  g_directories_flushed.clear();
  owed.owe_parent_of(dir.path("trans/KRZJRNL"));
  g_failing = "sync_directory";
  expect_error([&] { replace_owing(owed); }, codes::kFileIo, {"directory flush of ", trans});
  EXPECT_FALSE(owed.owes_parent_of(dir.path("trans/KRZJRNL")));
  EXPECT_FALSE(owed.owes_parent_of(dir.path("IFKRZ")));
  EXPECT_EQ(dir.read("IFKRZ"), "new");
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

// Every call of a replacement, whichever entry it is, failed in turn: the
// failure is raised, the file is the old one or (once renamed) the new one,
// never anything between, and the replacement made again succeeds. The
// replacement that hands the old file's permissions on changes them too.
TEST(DurableReplacementFailures, EveryFailingCallLeavesTheOldFileOrTheNew) {
  StationDir dir;
  const std::function<void()> replacements[] = {
      [&] { write_durably(dir.path("IFKRZ"), dir.path("IFKRZ.new"), "new", 0666); },
      [&] {
        write_durably(dir.path("IFKRZ"), dir.path("IFKRZ.new"), "new",
                      permissions_of(dir.path("IFKRZ")), "IFKRZ");
      },
  };
  for (const auto& replace : replacements) {
    dir.write("IFKRZ", "old");
    long calls = 0;
    {
      CountingSystemCalls counted;
      replace();
      calls = counted.calls();
    }
    ASSERT_GT(calls, 5);
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails");
      dir.write("IFKRZ", "old");
      bool raised = false;
      try {
        CountingSystemCalls failing(testing::SeamCut{.at = n});
        replace();
      } catch (const RuntimeError&) {
        raised = true;
      }
      EXPECT_TRUE(raised);
      EXPECT_TRUE(dir.read("IFKRZ") == "old" || dir.read("IFKRZ") == "new") << dir.read("IFKRZ");
      replace();
      EXPECT_EQ(dir.read("IFKRZ"), "new");
      EXPECT_FALSE(dir.exists("IFKRZ.new"));
    }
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
