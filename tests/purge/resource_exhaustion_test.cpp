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

#include "station.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {
namespace {

// ---------------------------------------------------------------------------
// The seam: a data disk that fills up, an allocation that fails
// ---------------------------------------------------------------------------

struct Faults {
  std::vector<std::string> disk;  // the station's directories lie on the disk that fills
  long disk_full_from = 0;        // this call needing room on the disk and every later one fail
  long out_of_memory_at = 0;      // this call of the seam throws std::bad_alloc
  long disk_writes = 0;           // calls that needed room on the disk
  std::string last_file;          // a directory flush is made for the file operated on last
  bool journal_named = false;     // the run gave its journal its name
};
Faults faults;

// The hand-over file lies in another directory, which has room. The purge
// log reports its own failures and the run goes on without it, so it is
// kept off the disk that fills.
bool lies_on_disk(const std::string& path) {
  if (path.find("KRZLOG") != std::string::npos) return false;
  return std::any_of(faults.disk.begin(), faults.disk.end(),
                     [&](const std::string& dir) { return path.starts_with(dir); });
}

// What a full disk refuses: bytes written, a file grown, the blocks a flush
// allocates at last, a new name in a directory (a file created, a rename)
// and the directory's flush, which lies where the file it is made for lies.
bool needs_room(const SeamCall& call, const std::string& where) {
  switch (call.entry) {
    case SystemCall::open:
      return !std::filesystem::exists(where) && lies_on_disk(where);
    case SystemCall::pwrite:
    case SystemCall::ftruncate:
    case SystemCall::fsync:
    case SystemCall::fdatasync:
    case SystemCall::rename_noreplace:
    case SystemCall::rename_replace:
    case SystemCall::sync_directory:
      return lies_on_disk(where);
    default:
      return false;
  }
}

int exhaust(const SeamCall& call) {
  if (call.number == faults.out_of_memory_at) throw std::bad_alloc();
  if (!call.of_directory()) faults.last_file = call.path;
  if (needs_room(call, faults.last_file) && ++faults.disk_writes >= faults.disk_full_from &&
      faults.disk_full_from > 0) {
    return ENOSPC;
  }
  if (call.entry == SystemCall::rename_noreplace && call.path.ends_with("/KRZJRNL.new")) {
    faults.journal_named = true;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

void write_station(Station& station) {
  write_interleaved_station(station, {});
  station.write_handover();
}

// The calls the last run made.
long calls = 0;

// One run with the faults in force until the next program starts; the
// calls it made are left in calls, those needing room in faults.
RunResult run_with(Station& station, long disk_full_from, long out_of_memory_at) {
  faults = Faults{};
  for (const auto& dir : {station.status_dir(), station.data_dir(), station.trans_dir()}) {
    faults.disk.push_back(dir.string() + "/");
  }
  faults.disk_full_from = disk_full_from;
  faults.out_of_memory_at = out_of_memory_at;
  CountingSystemCalls seam(exhaust);
  station.on_program_start = [&seam] { seam.stop(); };
  RunResult result = station.run_in_process([](PurgeRun&) {});
  station.on_program_start = nullptr;
  calls = seam.calls();
  return result;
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
  return {relative_snapshot(station), calls, faults.disk_writes};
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
    // Every failure gives the system's reason, the renames of the new
    // transaction files onto the old names included.
    const std::string_view text = result.received->error_text().view();
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << what << ": " << text;
    EXPECT_GT(result.received->error_line(), 0) << what;
    // Before its journal, the purge begins again: its work files make room,
    // and nothing of the station changed (the log apart).
    if (!faults.journal_named) {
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

// A new transaction file that cannot take its final name on a full disk:
// the old files are gone, so ZAFAIL must say why the purge stopped.
TEST(FullDisk, ANewTransactionFileThatCannotTakeItsNameSaysWhy) {
  Station station;
  write_station(station);
  CountingSystemCalls seam([](const SeamCall& call) {
    return call.entry == SystemCall::rename_noreplace && call.path.ends_with("/TRANS") ? ENOSPC : 0;
  });
  station.on_program_start = [&seam] { seam.stop(); };
  RunResult result = station.run_in_process([](PurgeRun&) {});
  station.on_program_start = nullptr;
  ASSERT_EQ(result.started, "ZAFAIL");
  const std::string_view text = result.received->error_text().view();
  EXPECT_TRUE(text.starts_with("IO: cannot rename TRANS to TRANSREC")) << text;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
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
