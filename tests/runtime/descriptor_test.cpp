// Tests of the descriptor owner: whole reads and writes through interrupted
// and short system calls, a disk that takes nothing, and who closes what.
#include "runtime/descriptor.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "runtime/system_calls.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::StationDir;

// Every other call is interrupted by a signal; the others move at most three
// bytes, as a pipe or a network file system may.
int g_calls = 0;
constexpr std::size_t kMostBytesPerCall = 3;

ssize_t stingy_pread(int fd, void* buffer, std::size_t size, off_t offset) {
  if (++g_calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return posix_system_calls().pread(fd, buffer, std::min(size, kMostBytesPerCall), offset);
}

ssize_t stingy_pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  if (++g_calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return posix_system_calls().pwrite(fd, buffer, std::min(size, kMostBytesPerCall), offset);
}

Descriptor open_new(const StationDir& dir, const std::string& name) {
  Descriptor file = Descriptor::open(dir.path(name), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  EXPECT_TRUE(file.is_open()) << name;
  return file;
}

TEST(Descriptor, WholeRangesGoThroughInterruptedAndShortCalls) {
  StationDir dir;
  const Descriptor file = open_new(dir, "TRANS");
  const std::string record = "0000012 chain record";
  ScopedSystemCalls restore;
  system_calls().pread = stingy_pread;
  system_calls().pwrite = stingy_pwrite;
  g_calls = 0;

  ASSERT_TRUE(file.write_at(4, record.data(), record.size()));
  EXPECT_EQ(dir.read("TRANS"), std::string(4, '\0') + record);

  std::string back(64, '?');
  ASSERT_EQ(file.read_at(4, back.data(), back.size()), static_cast<std::int64_t>(record.size()))
      << "fewer bytes only at the end of the file";
  EXPECT_EQ(back.substr(0, record.size()), record);
}

TEST(Descriptor, FailuresAnswerWithTheirReason) {
  StationDir dir;
  const Descriptor file = open_new(dir, "TRANS");
  ScopedSystemCalls restore;
  // A disk that takes no byte and says nothing: the write must not spin.
  system_calls().pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t { return 0; };
  EXPECT_FALSE(file.write_at(0, "x", 1));
  EXPECT_EQ(errno, ENOSPC);
  system_calls().pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  char byte = 0;
  EXPECT_EQ(file.read_at(0, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);

  EXPECT_FALSE(Descriptor::open(dir.path("MISSING"), O_RDONLY).is_open());
  EXPECT_EQ(errno, ENOENT);
}

// The seam's close, counted; the last one reports EIO after closing.
int g_closes = 0;
bool g_close_fails = false;

int counted_close(int fd) {
  ++g_closes;
  const int result = posix_system_calls().close(fd);
  if (!g_close_fails) return result;
  errno = EIO;
  return -1;
}

TEST(Descriptor, EachDescriptorIsClosedOnceByItsLastOwner) {
  StationDir dir;
  ScopedSystemCalls restore;
  system_calls().close = counted_close;
  g_closes = 0;
  g_close_fails = false;
  {
    Descriptor first = open_new(dir, "A");
    Descriptor second = std::move(first);
    EXPECT_FALSE(first.is_open());
    second = open_new(dir, "B");
    EXPECT_EQ(g_closes, 1) << "taking another descriptor closes the one held";
    errno = EINTR;
  }
  EXPECT_EQ(g_closes, 2) << "the moved-from owner closes nothing";
  EXPECT_EQ(errno, EINTR) << "closing on destruction leaves errno for the error being reported";

  Descriptor file = open_new(dir, "C");
  g_close_fails = true;
  EXPECT_FALSE(file.close());
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(file.is_open()) << "closed whatever close answered";
  EXPECT_TRUE(file.close()) << "closing nothing succeeds";
  EXPECT_EQ(g_closes, 3);
}

}  // namespace
}  // namespace krz
