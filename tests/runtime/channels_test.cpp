// Tests of the channel table: bad channels, opening, closing, deleting, the
// write-out at destruction and failing system calls.
#include "runtime/channels.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "expect_error.hpp"
#include "runtime/system_calls.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::expect_error;
using testing::StationDir;

TEST(Channels, RefusesBadBusyAndClosedChannels) {
  StationDir dir;
  dir.write("PMAS", "");
  const ConstString pmas(dir.path("PMAS"));
  Channels channels;
  std::int16_t n = 0;
  expect_error([&] { channels.open(pmas, 210, 0); }, codes::kChannel, {"channel 0 is not"});
  expect_error([&] { channels.open(pmas, 210, 16); }, codes::kChannel, {"channel 16 is not"});
  channels.open(pmas, 210, 1);
  expect_error([&] { channels.open(pmas, 210, 1); }, codes::kChannel,
               {"channel 1 is already open"});
  expect_error([&] { channels.read_record(2, 1, "i", {n}); }, codes::kChannel,
               {"channel 2 is not open"});
  expect_error([&] { channels.write(-1, "i", {n}); }, codes::kChannel, {"channel -1"});
  expect_error([&] { channels.read(16, "i", {n}); }, codes::kChannel,
               {"channel 16 is not a channel (1 to 15)"});
  expect_error([&] { channels.write_record(0, 1, "i", {n}); }, codes::kChannel,
               {"channel 0 is not a channel (1 to 15)"});
  channels.close(1);
  expect_error([&] { channels.close(1); }, codes::kChannel, {"channel 1 is not open"});
  expect_error([&] { channels.close_delete(15); }, codes::kChannel, {"channel 15 is not open"});
}

TEST(Channels, OpenOfMissingFileNamesFileReasonAndPath) {
  StationDir dir;
  Channels channels;
  const std::string path = dir.path("PMAS");
  expect_error([&] { channels.open(ConstString(path), 210, 1); }, codes::kFileOpen,
               {"cannot open PMAS: no such file (" + path + ")"});
  EXPECT_FALSE(channels.is_open(1));
  EXPECT_FALSE(dir.exists("PMAS"));  // an open never creates the file
}

TEST(Channels, OpenNewEmptiesAndCloseDeleteRemoves) {
  StationDir dir;
  dir.write("BILLING", std::string(30, 'x'));
  Channels channels;
  channels.open_new(ConstString(dir.path("BILLING")), 10, 15);
  EXPECT_EQ(channels.record_count(15), 0);
  channels.write(15, "b", {decimal_from_integer(3)});
  channels.close(15);
  EXPECT_EQ(dir.read("BILLING").size(), 10u);

  channels.open(ConstString(dir.path("BILLING")), 10, 11);
  channels.close_delete(11);
  EXPECT_FALSE(dir.exists("BILLING"));
  EXPECT_FALSE(channels.is_open(11));
}

TEST(Channels, DestructionWritesOutBufferedData) {
  StationDir dir;
  {
    Channels channels;
    channels.open_new(ConstString(dir.path("TRANS")), 65, 12);
    channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
    channels.write(12, "s", {StringVar("abc")});
    channels.write(14, "b", {decimal_from_integer(2)});
  }
  EXPECT_EQ(dir.read("TRANS").substr(0, 6), std::string("S\3\0abc", 6));
  EXPECT_EQ(dir.read("POINTER"), "2\n");
}

// A file is flushed whole (fsync) the first time and whenever its size has
// changed since; while it keeps the size, the bytes alone (fdatasync).
TEST(Channels, ASyncFlushesTheBytesAloneWhileTheSizeStaysAsFlushed) {
  StationDir dir;
  dir.write("PMAS", "");
  Channels channels;
  channels.open(ConstString(dir.path("PMAS")), 65, 1);
  static std::string flushes;
  flushes.clear();
  ScopedSystemCalls restore;
  system_calls().fsync = [](int fd) {
    flushes += "F";
    return posix_system_calls().fsync(fd);
  };
  system_calls().fdatasync = [](int fd) {
    flushes += "d";
    return posix_system_calls().fdatasync(fd);
  };
  const auto write_and_sync = [&](std::int32_t record) {
    channels.write_record(1, record, "i", {std::int16_t{7}});
    channels.sync(1);
  };
  write_and_sync(1);  // the size at opening may not be on the disk yet
  write_and_sync(1);
  write_and_sync(2);  // grows
  write_and_sync(1);
  channels.sync(1);  // nothing written since
  EXPECT_EQ(flushes, "FdFd");
  channels.close(1);
}

// Each failing call stands for a disk that refuses the operation: the error
// must reach the program as "IO" naming the file and the operation.
TEST(Channels, FailingSystemCallsRaiseIoNamingFileAndOperation) {
  StationDir dir;
  Channels channels;
  channels.open_new(ConstString(dir.path("TRANS")), 65, 12);
  channels.write_record(12, 1, "i", {std::int16_t{1}});
  {
    ScopedSystemCalls restore;
    system_calls().pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    expect_error([&] { channels.sync(12); }, codes::kFileIo,
                 {"write of TRANS failed", "No space left on device"});
    system_calls().pwrite = posix_system_calls().pwrite;
    system_calls().fsync = [](int) {
      errno = EIO;
      return -1;
    };
    expect_error([&] { channels.sync(12); }, codes::kFileIo, {"sync of TRANS failed"});
  }
  channels.close(12);
  EXPECT_EQ(dir.read("TRANS").size(), 65u);  // the record written after all

  channels.open(ConstString(dir.path("TRANS")), 65, 12);
  std::int16_t n = 0;
  {
    ScopedSystemCalls restore;
    system_calls().pread = [](int, void*, std::size_t, off_t) -> ssize_t {
      errno = EIO;
      return -1;
    };
    expect_error([&] { channels.read_record(12, 1, "i", {n}); }, codes::kFileIo,
                 {"read of TRANS failed"});
    system_calls().unlink = [](const char*) {
      errno = EACCES;
      return -1;
    };
    expect_error([&] { channels.close_delete(12); }, codes::kFileIo,
                 {"delete of TRANS failed: access denied"});
  }
  EXPECT_FALSE(channels.is_open(12));  // the channel is free after a failed close

  ScopedSystemCalls restore;
  channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
  channels.write(14, "i", {std::int16_t{1}});
  system_calls().pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  expect_error([&] { channels.close(14); }, codes::kFileIo, {"write of POINTER failed"});
  EXPECT_FALSE(channels.is_open(14));
}

// On the way to the error program: while nothing has failed, what the run
// wrote reaches the files; once a write-out failed, no file is written out
// again, the failing one least of all.
TEST(Channels, ReleaseAfterErrorWritesOutOnlyWhileNoWriteOutFailed) {
  static int writes = 0;
  for (bool disk_full : {false, true}) {
    StationDir dir;
    Channels channels;
    channels.open_new(ConstString(dir.path("DATES")), 65, 2);
    channels.open_new(ConstString(dir.path("PMAS")), 65, 1);
    channels.write_record(2, 1, "i", {std::int16_t{2}});
    channels.write_record(1, 1, "i", {std::int16_t{1}});
    ScopedSystemCalls restore;
    writes = 0;
    if (disk_full) {
      system_calls().pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
        ++writes;
        errno = ENOSPC;
        return -1;
      };
      expect_error([&] { channels.sync(1); }, codes::kFileIo, {"write of PMAS failed"});
      writes = 0;
    }
    channels.release_after_error();
    EXPECT_FALSE(channels.is_open(1));
    EXPECT_FALSE(channels.is_open(2));
    if (disk_full) {
      EXPECT_EQ(writes, 0);
      EXPECT_EQ(dir.read("DATES").size(), 0u);
    } else {
      EXPECT_EQ(dir.read("DATES").size(), 65u);
      EXPECT_EQ(dir.read("PMAS").size(), 65u);
    }
  }
}

}  // namespace
}  // namespace krz
