// The creation and opening for writing of station files: what a failed run
// left at a name is removed, never written through; a directory is kept.
#include "runtime/station_file_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "station_dir.hpp"

namespace krz {
namespace {

namespace fs = std::filesystem;
using testing::StationDir;

// What may stand at a name before the call under test. The tests run through all six kinds, each
// in a fresh directory filled by leave, and then check the result, the name itself and the two
// link targets, "outside" and "gone".
enum class Leftover { kNothing, kFile, kLink, kDanglingLink, kFifo, kDirectory };

struct LeftoverCase {
  const char* what;
  Leftover leftover;
};

const LeftoverCase kLeftovers[] = {
    {"nothing", Leftover::kNothing},
    {"a file of a failed run", Leftover::kFile},
    {"a link to a file outside", Leftover::kLink},
    {"a dangling link", Leftover::kDanglingLink},
    {"a FIFO", Leftover::kFifo},
    {"a directory", Leftover::kDirectory},
};

constexpr const char* kOutsideBytes = "not the station's";

// Writes "outside" for every kind, not only for the link, so that each test can check its bytes
// without asking which case it is in.
void leave(const StationDir& dir, const std::string& name, Leftover leftover) {
  dir.write("outside", kOutsideBytes);
  switch (leftover) {
    case Leftover::kNothing:
      break;
    case Leftover::kFile:
      dir.write(name, "half a file");
      break;
    case Leftover::kLink:
      fs::create_symlink(dir.path("outside"), dir.path(name));
      break;
    case Leftover::kDanglingLink:
      // "gone" is never made here; if it exists afterwards, the call created a file through the
      // link.
      fs::create_symlink(dir.path("gone"), dir.path(name));
      break;
    case Leftover::kFifo:
      // A failed ASSERT returns from leave only, not from the calling test, and needs a void
      // function.
      ASSERT_EQ(::mkfifo(dir.path(name).c_str(), 0600), 0);
      break;
    case Leftover::kDirectory:
      fs::create_directory(dir.path(name));
      break;
  }
}

TEST(CreateWorkFile, MakesANewEmptyFileInPlaceOfWhatStoodThereButADirectory) {
  for (const LeftoverCase& c : kLeftovers) {
    StationDir dir;
    leave(dir, "TRANS", c.leftover);
    errno = 0;
    Descriptor file = create_work_file(dir.path("TRANS"), O_RDWR | O_CLOEXEC);
    // Saved at once, because the checks below make system calls of their own that may change
    // errno.
    const int error = errno;
    EXPECT_EQ(dir.read("outside"), kOutsideBytes) << c.what;
    EXPECT_FALSE(dir.exists("gone")) << c.what;
    if (c.leftover == Leftover::kDirectory) {
      EXPECT_FALSE(file.is_open()) << c.what;
      EXPECT_EQ(error, EISDIR) << c.what;
      // symlink_status looks at the name itself, so a link to a directory would not pass for the
      // directory.
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.path("TRANS")))) << c.what;
      continue;
    }
    ASSERT_TRUE(file.is_open()) << c.what << ": " << failure_reason(error);
    ASSERT_TRUE(file.write_at(0, "new", 3)) << c.what;
    const auto status = fs::symlink_status(dir.path("TRANS"));
    EXPECT_TRUE(fs::is_regular_file(status)) << c.what;
    // Strips the owner's bits and requires the rest to be zero: 0600 leaves nothing, while 0640
    // would leave 0040 and fail.
    EXPECT_EQ(status.permissions() & fs::perms::all & ~fs::perms::owner_all, fs::perms::none)
        << c.what;
    // Shows that the old file was replaced: writing three bytes over "half a file" would read
    // "newf a file".
    EXPECT_EQ(dir.read("TRANS"), "new") << c.what;
  }
}

TEST(OpenForWriting, RefusesALinkAndWritesAFileInPlace) {
  for (const LeftoverCase& c : kLeftovers) {
    StationDir dir;
    leave(dir, "PMAS", c.leftover);
    // Only an existing regular file opens. A missing one is refused as well, so this call, unlike
    // open_or_create, does not create.
    const bool regular = c.leftover == Leftover::kFile;
    errno = 0;
    const Descriptor file = open_for_writing(dir.path("PMAS"), O_RDWR | O_CLOEXEC);
    const int error = errno;
    EXPECT_EQ(file.is_open(), regular) << c.what;
    if (c.leftover == Leftover::kLink || c.leftover == Leftover::kDanglingLink) {
      EXPECT_EQ(error, ELOOP) << c.what;
    }
    EXPECT_EQ(dir.read("outside"), kOutsideBytes) << c.what;
    EXPECT_FALSE(dir.exists("gone")) << c.what;
  }
}

// The lock and the log are kept from run to run: an existing one is opened
// as it stands, a missing one created, a link or a directory refused.
TEST(OpenOrCreate, OpensWhatIsKeptCreatesWhatIsMissingAndRefusesTheRest) {
  for (const LeftoverCase& c : kLeftovers) {
    StationDir dir;
    leave(dir, "KRZLOG", c.leftover);
    // Starts as true so that the call must itself set it to false when it creates nothing.
    bool created = true;
    errno = 0;
    const Descriptor file =
        open_or_create(dir.path("KRZLOG"), O_RDWR | O_APPEND | O_CLOEXEC, 0600, created);
    const bool opens = c.leftover == Leftover::kNothing || c.leftover == Leftover::kFile;
    EXPECT_EQ(file.is_open(), opens) << c.what << ": " << failure_reason(errno);
    EXPECT_EQ(created, c.leftover == Leftover::kNothing) << c.what;
    if (c.leftover == Leftover::kFile) {
      // The kept bytes must survive the opening, so it may not truncate.
      EXPECT_EQ(dir.read("KRZLOG"), "half a file");
    }
    EXPECT_EQ(dir.read("outside"), kOutsideBytes) << c.what;
    EXPECT_FALSE(dir.exists("gone")) << c.what;
  }
}

}  // namespace
}  // namespace krz
