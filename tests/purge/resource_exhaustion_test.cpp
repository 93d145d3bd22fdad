// A full purge that runs out of disk or memory at any point ends in ZAFAIL
// with the failure's text, and a rerun once the fault is gone finishes with
// exactly the files of an undisturbed purge.
#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/system_calls.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

// ---------------------------------------------------------------------------
// The seam: a data disk that fills up, an allocation that fails
// ---------------------------------------------------------------------------

struct Faults {
  std::vector<std::string> disk;  // the station's directories lie on the disk that fills
  long disk_full_from = 0;        // this write to the disk and every later one fail
  long out_of_memory_at = 0;      // this call of the seam throws std::bad_alloc
  bool active = true;             // until the next program starts
  long disk_writes = 0;
  long calls = 0;
  std::map<int, bool> on_disk;  // open descriptors: whether the file is on the disk
};
Faults faults;

const SystemCalls& real() {
  return posix_system_calls();
}

void count_call() {
  if (faults.active && ++faults.calls == faults.out_of_memory_at) throw std::bad_alloc();
}

bool disk_is_full(int fd) {
  if (!faults.active || !faults.on_disk[fd]) return false;
  return ++faults.disk_writes >= faults.disk_full_from && faults.disk_full_from > 0;
}

// The hand-over file lies in another directory, which has room. The purge
// log reports its own failures and the run goes on without it, so it is
// kept off the disk that fills.
bool lies_on_disk(const char* path) {
  const std::string p = path;
  if (p.find("KRZLOG") != std::string::npos) return false;
  return std::any_of(faults.disk.begin(), faults.disk.end(),
                     [&](const std::string& dir) { return p.starts_with(dir); });
}

void install_faults() {
  SystemCalls& t = system_calls();
  t.open = [](const char* p, int f, mode_t m) {
    count_call();
    const int fd = real().open(p, f, m);
    if (fd >= 0) faults.on_disk[fd] = lies_on_disk(p);
    return fd;
  };
  t.pread = [](int fd, void* b, std::size_t n, off_t o) -> ssize_t {
    count_call();
    return real().pread(fd, b, n, o);
  };
  t.pwrite = [](int fd, const void* b, std::size_t n, off_t o) -> ssize_t {
    count_call();
    if (disk_is_full(fd)) {
      errno = ENOSPC;
      return -1;
    }
    return real().pwrite(fd, b, n, o);
  };
  t.fsync = [](int fd) {
    count_call();
    return real().fsync(fd);
  };
  t.fdatasync = [](int fd) {
    count_call();
    return real().fdatasync(fd);
  };
  t.unlink = [](const char* p) {
    count_call();
    return real().unlink(p);
  };
  t.stat = [](const char* p, struct stat* s) {
    count_call();
    return real().stat(p, s);
  };
  t.rename_replace = [](const char* a, const char* b) {
    count_call();
    return real().rename_replace(a, b);
  };
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

void write_station(Station& station) {
  write_interleaved_station(station, {});
  station.write_handover();
}

// One run with the faults in force until the next program starts; the
// calls and disk writes it made are left in faults.
RunResult run_with(Station& station, long disk_full_from, long out_of_memory_at) {
  faults = Faults{};
  for (const auto& dir : {station.status_dir(), station.data_dir(), station.trans_dir()}) {
    faults.disk.push_back(dir.string() + "/");
  }
  faults.disk_full_from = disk_full_from;
  faults.out_of_memory_at = out_of_memory_at;
  ScopedSystemCalls restore;
  install_faults();
  station.on_program_start = [] { faults.active = false; };
  return station.run_in_process([](PurgeRun&) {});
}

struct CleanRun {
  Snapshot files;
  long calls = 0;
  long disk_writes = 0;
};

CleanRun clean_run() {
  Station station;
  write_station(station);
  EXPECT_EQ(run_with(station, 0, 0).started, "ZAMENU");
  return {relative_snapshot(station), faults.calls, faults.disk_writes};
}

// After the fault, the operator starts the purge again.
void expect_rerun_finishes_as_clean(Station& station, const CleanRun& clean,
                                    const std::string& what) {
  station.on_program_start = nullptr;
  station.write_handover();
  RunResult rerun = station.run_in_process([](PurgeRun&) {});
  ASSERT_EQ(rerun.started, "ZAMENU") << what;
  EXPECT_EQ(relative_snapshot(station), clean.files) << what;
}

TEST(FullDisk, EveryWriteOfAFullPurgeOnAFullDiskReachesZafail) {
  const CleanRun clean = clean_run();
  ASSERT_GT(clean.disk_writes, 10);
  for (long n = 1; n <= clean.disk_writes; ++n) {
    const std::string what = "disk full from write " + std::to_string(n);
    Station station;
    write_station(station);
    const Snapshot before = snapshot(station);
    RunResult result = run_with(station, n, 0);
    ASSERT_EQ(result.started, "ZAFAIL") << what << result.screen;
    ASSERT_TRUE(result.received) << what;
    EXPECT_NE(result.received->error_text().view().find("No space left on device"),
              std::string::npos)
        << what << ": " << result.received->error_text().view();
    EXPECT_GT(result.received->error_line(), 0) << what;
    // Before its journal, the purge begins again: its work files make room,
    // and nothing of the station changed (the log apart).
    if (!std::filesystem::exists(station.trans_dir() / "KRZJRNL")) {
      for (const char* work : {"TRANS", "TRANS2", "POINTER"}) {
        EXPECT_FALSE(std::filesystem::exists(station.trans_dir() / work)) << what << ": " << work;
      }
      const Snapshot after = snapshot(station);
      for (const auto& [path, bytes] : after) {
        EXPECT_TRUE(before.count(path) && before.at(path) == bytes) << what << ": " << path;
      }
      EXPECT_EQ(after.size(), before.size()) << what;
    }
    expect_rerun_finishes_as_clean(station, clean, what);
  }
}

TEST(OutOfMemory, AnAllocationFailingAnywhereReachesZafail) {
  const CleanRun clean = clean_run();
  ASSERT_GT(clean.calls, 40);
  const long step = clean.calls / 23;
  for (long n = 1; n <= clean.calls; n += step) {
    const std::string what = "out of memory at call " + std::to_string(n);
    Station station;
    write_station(station);
    const Snapshot before = relative_snapshot(station);
    RunResult result = run_with(station, 0, n);
    if (result.started.empty()) {
      // While the hand-over file is read there is no trap yet: the run ends
      // on the error output and leaves the station and the file as they were.
      EXPECT_EQ(result.status, 2) << what;
      EXPECT_EQ(relative_snapshot(station), before) << what;
      EXPECT_TRUE(std::filesystem::exists(station.root() / "qzcommon.$$$")) << what;
    } else if (result.started == "ZAMENU") {
      // The purge log is appended last and never decides the run: an
      // allocation failing there leaves the purge complete.
      EXPECT_EQ(relative_snapshot(station), clean.files) << what;
    } else {
      ASSERT_EQ(result.started, "ZAFAIL") << what;
      EXPECT_EQ(result.received->error_text().view(), "OM: out of memory") << what;
    }
    expect_rerun_finishes_as_clean(station, clean, what);
  }
}

}  // namespace
}  // namespace krz::testing
