// How krzdata puts a new station file in place of the old one (every
// command that rewrites a file does it so): a power cut at any step leaves
// the old file or the whole new one, never a name on bytes that were not
// yet on the disk; and the old file is kept in the backup, on the disk,
// before its name goes to the new one, or the file is not replaced at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "shared/backup.hpp"
#include "shared/replacing_file.hpp"
#include "shared/tool_error.hpp"
#include "tests/runtime/counting_system_calls.hpp"
#include "tests/runtime/model_disk.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// Bytes that tell each of their positions apart, more than the file's
// buffer holds: the new file is written in several writes.
std::string new_patient_records() {
  std::string bytes(2 * krzdata::ReplacingFile::kBufferBytes + 210, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

TEST(KrzdataReplacement, APowerCutAtAnyStepLeavesTheOldFileOrTheWholeNewOne) {
  TempDir dir;
  const fs::path pmas = dir / "PMAS";
  const std::string old_bytes(3 * 210, 'o'), new_bytes = new_patient_records();
  write_bytes(pmas, old_bytes);
  ModelDisk disk({dir.path()});
  {
    krzdata::Backup backup;
    krzdata::ReplacingFile file(pmas.string());
    file.append(new_bytes);
    file.commit(&backup);
  }
  disk.stop();
  ASSERT_EQ(read_bytes(pmas), new_bytes);

  for_every_cut(disk, [&](long n, std::optional<std::size_t> kept, const DiskImage& image) {
    const auto held = image.find(pmas.string());
    const bool sound =
        held != image.end() && (held->second == old_bytes || held->second == new_bytes);
    EXPECT_TRUE(sound) << "cut at operation " << n << (kept ? " with one change ahead" : "")
                       << ": PMAS "
                       << (held == image.end() ? "is gone"
                                               : "holds " + std::to_string(held->second.size()) +
                                                     " bytes of neither file");
    return sound;
  });
  // Once the command has gone on, the new file is on the disk, and nothing beside it.
  ModelDisk::Cuts cuts(disk);
  cuts.advance_to(disk.operations() + 1);
  EXPECT_TRUE(cuts.image() == (DiskImage{{pmas.string(), new_bytes}}));
}

// ---------------------------------------------------------------------------
// The backup
// ---------------------------------------------------------------------------

// Whether events holds one that begins with each of wanted, in that order
// (others between them).
bool in_order(const std::vector<std::string>& events, const std::vector<std::string>& wanted) {
  auto at = events.begin();
  for (const std::string& event : wanted) {
    at = std::find_if(at, events.end(), [&](const std::string& e) { return e.starts_with(event); });
    if (at == events.end()) return false;
    ++at;
  }
  return true;
}

// The one file kept in the backup folders of dir; empty when there is none.
fs::path kept_file(const fs::path& dir) {
  const fs::path backups = dir / krzdata::Backup::kFolderName;
  if (!fs::exists(backups)) return {};
  fs::path kept;
  for (const auto& entry : fs::recursive_directory_iterator(backups)) {
    if (entry.is_regular_file()) kept = entry.path();
  }
  return kept;
}

// The names of the regular files in dir.
std::vector<std::string> files_beside(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  return names;
}

// A hard link keeps the old PMAS where the file system allows one; where it
// does not (another device, no links there, too many of them) a copy,
// flushed, does. Either is on the disk, its name too, before the rename
// that gives PMAS its new bytes. A link that fails otherwise, or a look at
// PMAS that fails, keeps nothing: the command stops and PMAS stays.
TEST(KrzdataReplacement, TheOldFileIsKeptOnTheDiskBeforeItIsReplacedOrNothingIsReplaced) {
  struct Case {
    const char* what;
    int link_error;
    int lstat_error;
    bool copied;  // the link refused for a reason a copy gets around
    bool refused;
  } cases[] = {
      {"a hard link", 0, 0, false, false},
      {"another device", EXDEV, 0, true, false},
      {"no links on the file system", EPERM, 0, true, false},
      {"no links of that kind", ENOTSUP, 0, true, false},
      {"too many links", EMLINK, 0, true, false},
      {"a link that fails on the disk", EIO, 0, false, true},
      {"a full disk", ENOSPC, 0, false, true},
      {"the backup folder not writable", EACCES, 0, false, true},
      {"a look at PMAS that fails", 0, EIO, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path pmas = dir / "PMAS";
    write_bytes(pmas, "old patients");
    // Every call with what it concerns ("fsync /tmp/.../PMAS", a rename by
    // the temporary file it renames); the link, or the look at PMAS, fails
    // once the new file is written.
    std::vector<std::string> events;
    bool written = false;
    {
      const CountingSystemCalls seam([&](const SeamCall& call) {
        events.push_back(std::string(call.name()) + " " + call.path);
        if (!written) return 0;
        if (call.entry == SystemCall::link) return c.link_error;
        return call.entry == SystemCall::lstat && call.path == pmas.string() ? c.lstat_error : 0;
      });
      krzdata::Backup backup;
      krzdata::ReplacingFile file(pmas.string());
      file.append("new patients");
      written = true;
      if (c.refused) {
        EXPECT_THROW(file.commit(&backup), krzdata::ToolError);
      } else {
        file.commit(&backup);
      }
    }
    const fs::path kept = kept_file(dir.path());
    if (c.refused) {
      EXPECT_EQ(read_bytes(pmas), "old patients");
      EXPECT_EQ(kept, fs::path());
      EXPECT_EQ(files_beside(dir.path()), std::vector<std::string>{"PMAS"});  // no new bytes left
      continue;
    }
    EXPECT_EQ(read_bytes(pmas), "new patients");
    ASSERT_NE(kept, fs::path());
    EXPECT_EQ(read_bytes(kept), "old patients");
    std::vector<std::string> durable_first = {"link " + pmas.string()};
    if (c.copied) durable_first.push_back("fsync " + kept.string());
    durable_first.push_back("sync_directory " + kept.parent_path().string());
    durable_first.push_back("rename_replace " + pmas.string());
    EXPECT_TRUE(in_order(events, durable_first)) << ::testing::PrintToString(events);
  }
}

}  // namespace
}  // namespace krz::testing
