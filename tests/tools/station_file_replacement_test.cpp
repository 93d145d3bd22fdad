// How krzdata puts a new station file in place of the old one (every
// command that rewrites a file does it so): a power cut at any step leaves
// the old file or the whole new one, never a name on bytes that were not
// yet on the disk; and the old file is kept in the backup, on the disk,
// before its name goes to the new one, or the file is not replaced at all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/system_calls.hpp"
#include "shared/backup.hpp"
#include "shared/replacing_file.hpp"
#include "shared/tool_error.hpp"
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

// The calls that name a file or flush it, in order, with the path each
// concerns ("fsync /tmp/.../PMAS"); a hard link, or the look at the file to
// keep, fails with the error set for it.
struct SeamRecord {
  std::vector<std::string> events;
  std::map<int, std::string> open_paths;
  int link_error = 0;
  std::string lstat_fails_for;
  int lstat_error = 0;
};
SeamRecord* recording = nullptr;

class RecordingSeam {
 public:
  explicit RecordingSeam(SeamRecord& into) {
    recording = &into;
    SystemCalls& table = system_calls();
    table.open = [](const char* path, int flags, mode_t mode) {
      const int fd = posix_system_calls().open(path, flags, mode);
      if (fd >= 0) recording->open_paths[fd] = path;
      return fd;
    };
    table.fsync = [](int fd) {
      recording->events.push_back("fsync " + recording->open_paths[fd]);
      return posix_system_calls().fsync(fd);
    };
    table.sync_directory = [](const char* path) {
      recording->events.push_back(std::string("sync_directory ") + path);
      return posix_system_calls().sync_directory(path);
    };
    table.rename_replace = [](const char* from, const char* to) {
      recording->events.push_back(std::string("rename ") + to);
      return posix_system_calls().rename_replace(from, to);
    };
    table.link = [](const char* existing, const char* new_name) {
      recording->events.push_back(std::string("link ") + new_name);
      if (recording->link_error == 0) return posix_system_calls().link(existing, new_name);
      errno = recording->link_error;
      return -1;
    };
    table.lstat = [](const char* path, struct stat* status) {
      if (recording->lstat_error == 0 || recording->lstat_fails_for != path) {
        return posix_system_calls().lstat(path, status);
      }
      errno = recording->lstat_error;
      return -1;
    };
  }
  RecordingSeam(const RecordingSeam&) = delete;
  RecordingSeam& operator=(const RecordingSeam&) = delete;
  ~RecordingSeam() { recording = nullptr; }

 private:
  ScopedSystemCalls saved_;
};

// Whether events holds each of wanted, in that order (others between them).
bool in_order(const std::vector<std::string>& events, const std::vector<std::string>& wanted) {
  auto at = events.begin();
  for (const std::string& event : wanted) {
    at = std::find(at, events.end(), event);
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
    SeamRecord seen;
    {
      const RecordingSeam seam(seen);
      krzdata::Backup backup;
      krzdata::ReplacingFile file(pmas.string());
      file.append("new patients");
      seen.link_error = c.link_error;
      seen.lstat_fails_for = pmas.string();
      seen.lstat_error = c.lstat_error;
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
    std::vector<std::string> durable_first = {"link " + kept.string()};
    if (c.copied) durable_first.push_back("fsync " + kept.string());
    durable_first.push_back("sync_directory " + kept.parent_path().string());
    durable_first.push_back("rename " + pmas.string());
    EXPECT_TRUE(in_order(seen.events, durable_first)) << ::testing::PrintToString(seen.events);
  }
}

}  // namespace
}  // namespace krz::testing
