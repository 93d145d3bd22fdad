// A full or quick purge that fails or dies at any file operation never
// destroys data: a rerun (and a rerun of a rerun that died) finishes with
// exactly the files of an undisturbed purge, and a failure to write, flush
// or close a station file reaches ZAFAIL naming the file.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "runtime/channels.hpp"
#include "station.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The seam: every call counted; one may fail or end the process
// ---------------------------------------------------------------------------

struct FaultPlan {
  long fail_at = 0;   // this call fails with EIO
  long crash_at = 0;  // the process ends at this call, nothing cleaned up
};
constexpr int kCrashStatus = kKilledStatus;

// What the failing call was and which file or directory it concerned; a
// directory flush is made for the file operated on last in that directory
// (the flush of a directory may come after work in another: the journal's
// removal is flushed with the hand-over file).
std::map<std::string, std::string> last_file_in;
std::string failed_operation, failed_path, failed_for;
// The call that gave the journal its name, once it was made.
long journal_named_at = 0;

void note_journal_rename(const SeamCall& call) {
  const bool rename =
      call.entry == SystemCall::rename_noreplace || call.entry == SystemCall::rename_replace;
  if (rename && call.path.ends_with("/KRZJRNL.new")) journal_named_at = call.number;
}

CountingSystemCalls::Rule rule_of(FaultPlan faults) {
  return [faults](const SeamCall& call) {
    if (call.number == faults.crash_at) ::_exit(kCrashStatus);
    if (call.number != faults.fail_at) {
      if (!call.of_directory())
        last_file_in[fs::path(call.path).parent_path().string()] = call.path;
      note_journal_rename(call);
      return 0;
    }
    failed_operation = call.name();
    failed_path = call.path;
    failed_for = call.of_directory() ? last_file_in[call.path] : call.path;
    return EIO;
  };
}

enum class Purge { kFull, kQuick, kFullArchived, kFullInWindows };

fs::path archive_dir(const Station& station) {
  return station.status_dir() / "krz-archive";
}

// The station: a few dozen patients, chains interleaved in both files; a
// full purge is due, or for a quick purge the last was two days ago. One
// full purge keeps an archive of what it drops.
void write_station(Station& station, Purge purge = Purge::kFull) {
  write_interleaved_station(station, {});
  if (purge == Purge::kQuick) station.write_status("113092", 7);
  if (purge == Purge::kFullArchived) fs::create_directory(archive_dir(station));
}

// The copy's own sizes, or windows of 1 KiB (a few dozen records) read in
// runs of 4 KiB: TRANS and TRANS2 are then written window after window, and
// the journal's checksums of them taken over several windows.
FileOrderCopySizes copy_sizes_of(Purge purge) {
  if (purge != Purge::kFullInWindows) return {};
  return {.window_bytes = 1 << 10, .run_bytes = 4 << 10};
}

// The archive directory is empty at the start of every run tried.
void restore(const Station& station, const Snapshot& files) {
  for (const fs::path& dir : {station.status_dir(), station.data_dir(), station.trans_dir()}) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  }
  for (const auto& [path, bytes] : files) {
    if (path == archive_dir(station)) {
      fs::create_directory(path);
    } else {
      std::ofstream(path, std::ios::binary) << bytes;
    }
  }
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

struct Attempt {
  int status = 0;       // kCrashStatus when the process died
  std::string started;  // the program it ended in
  int error_line = 0;
  long operations = 0;
  long journal_named_at = 0;                  // 0: the run gave no journal its name
  std::string error_text;                     // as ZAFAIL received it
  std::string failed_operation, failed_path;  // the operation made to fail
  std::string failed_for;                     // the file it was made for
};

// One run in a child process, with the fault plan in force there.
Attempt attempt(Station& station, FaultPlan faults, FileOrderCopySizes copy_sizes) {
  station.write_handover();
  fs::path report = station.root() / "attempt.txt";
  fs::remove(report);
  pid_t child = ::fork();
  if (child == 0) {
    Attempt a;
    {
      CountingSystemCalls seam(rule_of(faults));
      station.on_program_start = [&seam] { seam.stop(); };
      RunResult r = station.run_in_process([&](PurgeRun& run) { run.set_copy_sizes(copy_sizes); });
      a.started = r.started;
      a.error_line = r.received ? r.received->error_line() : 0;
      a.operations = seam.calls();
      station.on_program_start = nullptr;
      a.journal_named_at = journal_named_at;
      if (r.received) a.error_text = r.received->error_text().view();
    }
    std::ofstream(report) << a.operations << "\n"
                          << a.error_line << "\n"
                          << a.started << "\n"
                          << a.error_text << "\n"
                          << failed_operation << "\n"
                          << failed_path << "\n"
                          << failed_for << "\n"
                          << a.journal_named_at << "\n";
    ::_exit(0);
  }
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  Attempt a;
  a.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::ifstream in(report);
  std::string operations, error_line;
  std::getline(in, operations);
  std::getline(in, error_line);
  a.operations = operations.empty() ? 0 : std::stol(operations);
  a.error_line = error_line.empty() ? 0 : std::stoi(error_line);
  std::getline(in, a.started);
  std::getline(in, a.error_text);
  std::getline(in, a.failed_operation);
  std::getline(in, a.failed_path);
  std::getline(in, a.failed_for);
  std::string named_at;
  std::getline(in, named_at);
  a.journal_named_at = named_at.empty() ? 0 : std::stol(named_at);
  return a;
}

// A run without faults, as the operator's next start of the purge.
void rerun(Station& station) {
  station.write_handover();
  RunResult result = station.run_in_process([](PurgeRun&) {});
  ASSERT_EQ(result.started, "ZAMENU");
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

// Walks a chain from its head in the pair of files given; true when it ends
// in "END" at the tail.
bool walks(const Station& station, const std::string& first, const std::string& second,
           const PatientLinks& links) {
  std::string dir = station.trans_dir().string() + "/";
  if (!fs::exists(dir + first) || !fs::exists(dir + second)) return false;
  Channels channels;
  channels.open(make_temp(dir + first), 65, 10);
  channels.open(make_temp(dir + second), 112, 11);
  std::string link = links.head, last;
  for (int steps = 0; steps < 1000 && link != "END"; ++steps) {
    int record = std::stoi(link.substr(1));
    bool in_first = link[0] == '0';
    if (record < 1 || record > channels.record_count(in_first ? 10 : 11)) return false;
    StringVar s, next;
    std::int16_t i = 0;
    Decimal b;
    if (in_first) {
      channels.read_record(10, record, "sisbbsi", {s, i, s, b, b, next, i});
    } else {
      channels.read_record(11, record, "sssbsbbsi", {s, s, s, b, s, b, b, next, i});
    }
    last = link;
    link = std::string(next.view());
  }
  return link == "END" && (last == links.tail || last.substr(1) == links.tail.substr(1));
}

// Every patient's chain can be walked in the old files or in the new ones,
// each new file under its work name or, once renamed, under the old name.
void expect_every_chain_walks(const Station& station, int patients, const std::string& what) {
  auto current = [&](const char* work, const char* final) {
    return fs::exists(station.trans_dir() / work) ? work : final;
  };
  const std::string new_first = current("TRANS", "TRANSREC");
  const std::string new_second = current("TRANS2", "TRANSRC2");
  for (int p = 1; p <= patients; ++p) {
    std::string text = station.patient_text(p);
    if (text == "*") continue;
    PatientLinks links = links_of(station, p);
    if (links.head == "0000000") continue;
    bool ok = walks(station, "TRANSREC", "TRANSRC2", links) ||
              walks(station, new_first, new_second, links);
    EXPECT_TRUE(ok) << what << ": patient " << p << " head " << links.head;
  }
}

class CrashSafety : public ::testing::Test {
 protected:
  explicit CrashSafety(Purge purge = Purge::kFull) : purge(purge) {}

  void SetUp() override {
    write_station(station, purge);
    initial = snapshot(station);
    Attempt clean = run({});
    ASSERT_EQ(clean.started, "ZAMENU");
    operations = clean.operations;
    journal_at = clean.journal_named_at;
    ASSERT_EQ(journal_at > 0, purge != Purge::kQuick);
    expected = snapshot(station);
    ASSERT_GT(operations, 20);
    ASSERT_FALSE(expected.count((station.trans_dir() / "KRZJRNL").string()));
  }

  void expect_finished_as_clean(const std::string& what) {
    Snapshot now = snapshot(station);
    EXPECT_EQ(now.size(), expected.size()) << what;
    for (const auto& [path, bytes] : expected) {
      EXPECT_TRUE(now.count(path) && now[path] == bytes) << what << ": " << path;
    }
  }

  // After a failure the new files the first pass wrote are never emptied or
  // cut short while the journal stands.
  void expect_new_files_whole(const std::string& what) {
    if (!fs::exists(station.trans_dir() / "KRZJRNL")) return;
    std::string dir = station.trans_dir().string() + "/";
    for (auto [work, final] : {std::pair{"TRANS", "TRANSREC"}, std::pair{"TRANS2", "TRANSRC2"}}) {
      std::string name = fs::exists(dir + work) ? work : final;
      EXPECT_EQ(station.file_bytes(dir + name), expected[dir + final]) << what << ": " << name;
    }
  }

  // A full purge that stopped before its journal stood changed nothing of
  // the station: every file is byte for byte as it was, no archive bears a
  // final name, and what else is there are its work files.
  void expect_unchanged_before_the_journal(const std::string& what) {
    static const std::set<std::string> kWorkFiles = {"TRANS", "TRANS2", "POINTER", "KRZJRNL.new",
                                                     "IFKRZ.new"};
    Snapshot now = snapshot(station);
    for (const auto& [path, bytes] : initial) {
      if (fs::path(path) == archive_dir(station)) continue;
      EXPECT_TRUE(now.count(path) && now[path] == bytes) << what << ": " << path << " changed";
    }
    for (const auto& [path, bytes] : now) {
      const std::string name = fs::path(path).filename().string();
      EXPECT_TRUE(initial.count(path) || kWorkFiles.count(name)) << what << ": " << path;
    }
    if (!fs::exists(archive_dir(station))) return;
    for (const auto& entry : fs::directory_iterator(archive_dir(station))) {
      EXPECT_TRUE(entry.path().string().ends_with(".jsonl.gz.part"))
          << what << ": " << entry.path();
    }
  }

  // Leaves the station as a run that died at the first operation after its
  // journal was in place; false when no crash point leaves a journal.
  bool crash_right_after_the_journal() {
    for (long n = 1; n <= operations; ++n) {
      restore(station, initial);
      if (run({0, n}).status != kCrashStatus) return false;
      if (fs::exists(station.trans_dir() / "KRZJRNL")) return true;
    }
    return false;
  }

  // A failure to write, flush, close, rename or delete a station file (the
  // lock and the purge log apart), or to flush a station directory, is an
  // I/O error that reaches ZAFAIL naming the file: the menu must never say
  // a purge is done whose data may not be on the disk.
  bool must_reach_zafail(const Attempt& a) const {
    static const std::set<std::string> kChanging = {
        "pwrite",           "fsync",          "fdatasync",      "ftruncate", "close", "unlink",
        "rename_noreplace", "rename_replace", "sync_directory", "fchmod",    "fchown"};
    if (!kChanging.count(a.failed_operation) || a.failed_for.empty()) return false;
    const fs::path path = fs::path(a.failed_for).lexically_normal();
    const std::string name = path.filename().string();
    for (const fs::path& dir :
         {station.status_dir(), station.data_dir(), station.trans_dir(), archive_dir(station)}) {
      if (path.parent_path() == dir && name != "KRZLOCK" && !name.starts_with("KRZLOG")) {
        return true;
      }
    }
    return false;
  }

  // Leaves the station as a run that died in its second pass, after it had
  // written new links into PMAS and before it deleted an old transaction
  // file; false when no crash point does.
  bool crash_in_the_second_pass() {
    const std::string pmas = (station.data_dir() / "PMAS").string();
    bool journal_seen = false;
    std::string pmas_after_journal;
    for (long n = 1; n <= operations; ++n) {
      restore(station, initial);
      if (run({0, n}).status != kCrashStatus) return false;
      if (!fs::exists(station.trans_dir() / "KRZJRNL")) continue;
      if (!fs::exists(station.trans_dir() / "TRANSREC")) return false;
      if (!journal_seen) {
        journal_seen = true;
        pmas_after_journal = station.file_bytes(pmas);
      } else if (station.file_bytes(pmas) != pmas_after_journal) {
        return true;
      }
    }
    return false;
  }

  void expect_reported(const Attempt& a, const std::string& what) const {
    if (!must_reach_zafail(a)) return;
    EXPECT_EQ(a.started, "ZAFAIL") << what << ": " << a.failed_operation << " " << a.failed_path;
    fs::path failed = fs::path(a.failed_path).lexically_normal();
    if (!failed.has_filename()) failed = failed.parent_path();
    EXPECT_NE(a.error_text.find(failed.filename().string()), std::string::npos)
        << what << ": " << a.error_text;
  }

  // A run stopped at operation n (failed there and not through, or died
  // there) never named its journal.
  bool stopped_before_the_journal(long n, const Attempt& a) const {
    return purge != Purge::kQuick && n <= journal_at && a.started != "ZAMENU" &&
           !fs::exists(station.trans_dir() / "KRZJRNL");
  }

  // One run of the purge, cut as the plan says.
  Attempt run(FaultPlan faults) { return attempt(station, faults, copy_sizes_of(purge)); }

  Purge purge;
  Station station;
  Snapshot initial, expected;
  long operations = 0;
  long journal_at = 0;  // the operation of the clean run that named its journal
};

// The sweeps run on both purges; the journal concerns the full purge only.
class CrashSafetyOfEachPurge : public CrashSafety, public ::testing::WithParamInterface<Purge> {
 protected:
  CrashSafetyOfEachPurge() : CrashSafety(GetParam()) {}
};

TEST_P(CrashSafetyOfEachPurge, EveryFailingOperationLeavesARecoverableStation) {
  for (long n = 1; n <= operations; ++n) {
    std::string what = "operation " + std::to_string(n) + " fails";
    restore(station, initial);
    Attempt a = run({n, 0});
    ASSERT_EQ(a.status, 0) << what;
    if (a.started == "ZAFAIL") {
      EXPECT_GT(a.error_line, 0) << what;
    } else if (a.started == "") {
      // Reading the hand-over file failed before the error trap was armed:
      // the run ends without touching the station, the file left in place.
      EXPECT_TRUE(fs::exists(station.root() / "qzcommon.$$$")) << what;
      EXPECT_EQ(snapshot(station), initial) << what;
    }
    expect_reported(a, what);
    expect_new_files_whole(what);
    if (stopped_before_the_journal(n, a)) expect_unchanged_before_the_journal(what);
    rerun(station);
    expect_finished_as_clean(what);
  }
}

TEST_P(CrashSafetyOfEachPurge, EveryCrashLeavesWalkableChainsAndARecoverableStation) {
  for (long n = 1; n <= operations; ++n) {
    std::string what = "crash at operation " + std::to_string(n);
    restore(station, initial);
    Attempt a = run({0, n});
    ASSERT_EQ(a.status, kCrashStatus) << what;
    expect_every_chain_walks(station, 36, what);
    expect_new_files_whole(what);
    if (stopped_before_the_journal(n, a)) expect_unchanged_before_the_journal(what);
    rerun(station);
    expect_finished_as_clean(what);
  }
}

TEST_F(CrashSafety, ACrashDuringRecoveryIsRecoveredToo) {
  int sampled = 0;
  for (long n = 3; n <= operations; n += 7) {
    restore(station, initial);
    ASSERT_EQ(run({0, n}).status, kCrashStatus);
    if (!fs::exists(station.trans_dir() / "KRZJRNL")) continue;
    // Count the recovery's operations on a copy of this state, then crash it
    // at a few of them.
    Snapshot crashed = snapshot(station);
    long recovery_operations = run({}).operations;
    for (long k = 1; k <= recovery_operations; k += 5) {
      std::string what = "crash at " + std::to_string(n) + ", then at " + std::to_string(k);
      restore(station, crashed);
      ASSERT_EQ(run({0, k}).status, kCrashStatus) << what;
      expect_new_files_whole(what);
      rerun(station);
      expect_finished_as_clean(what);
      ++sampled;
    }
  }
  EXPECT_GT(sampled, 0);
}

// The fault this guards against: a rerun after a failure in the second pass
// used to start a new first pass, creating TRANS and TRANS2 empty while some
// patients' links already pointed into them.
TEST_F(CrashSafety, FailuresAfterTheJournalNeverEmptyTheNewFiles) {
  ASSERT_TRUE(crash_right_after_the_journal());
  // Three reruns in a row fail, each at a later operation of the recovery
  // than the one before, and one that stops it (a failed look at a file the
  // run passes over lets it finish).
  long k = 12;
  for (int rerun = 1; rerun <= 3; ++rerun, k += 8) {
    const Snapshot state = snapshot(station);
    Attempt a = run({k, 0});
    while (a.started == "ZAMENU" && k < operations) {
      restore(station, state);
      a = run({++k, 0});
    }
    std::string what = "rerun " + std::to_string(rerun) + " failing at " + std::to_string(k);
    EXPECT_EQ(a.started, "ZAFAIL") << what;
    expect_new_files_whole(what);
  }
  rerun(station);
  expect_finished_as_clean("after the failed reruns");
}

TEST_F(CrashSafety, JournalThatDoesNotMatchTheFilesStopsTheRun) {
  ASSERT_TRUE(crash_right_after_the_journal());
  fs::resize_file(station.trans_dir() / "TRANS", 65);
  Snapshot damaged = snapshot(station);
  station.write_handover();
  RunResult result = station.run_in_process([](PurgeRun&) {});
  ASSERT_EQ(result.started, "ZAFAIL");
  EXPECT_EQ(result.received->error_text().view().substr(0, 2), "JR");
  EXPECT_NE(result.received->error_text().view().find("TRANS has 65 bytes"), std::string::npos);
  EXPECT_EQ(snapshot(station), damaged);
}

INSTANTIATE_TEST_SUITE_P(Purges, CrashSafetyOfEachPurge,
                         ::testing::Values(Purge::kFull, Purge::kQuick, Purge::kFullArchived,
                                           Purge::kFullInWindows),
                         [](const auto& info) {
                           switch (info.param) {
                             case Purge::kFull:
                               return "FullPurge";
                             case Purge::kQuick:
                               return "QuickPurge";
                             case Purge::kFullArchived:
                               return "FullPurgeWithArchive";
                             default:
                               return "FullPurgeInSmallWindows";
                           }
                         });

// What changes while a purge lies interrupted is never thrown away: each
// change is refused with nothing changed, and the text says what changed.
TEST_F(CrashSafety, ChangesWhileInterruptedAreRefused) {
  const fs::path trans = station.trans_dir();
  auto overwrite = [](const fs::path& file, std::size_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string code, text;
  } cases[] = {
      {"a transaction appended to TRANSREC",
       [&] {
         const std::string bytes = station.file_bytes(trans / "TRANSREC");
         std::ofstream(trans / "TRANSREC", std::ios::app | std::ios::binary) << bytes.substr(0, 65);
       },
       "JR", "TRANSREC has changed since the first pass ended"},
      {"TRANS overwritten with garbage of the same size",
       [&] {
         overwrite(trans / "TRANS", 0,
                   std::string(static_cast<std::size_t>(fs::file_size(trans / "TRANS")), 'x'));
       },
       "JR", "TRANS has changed since the first pass wrote it"},
      {"POINTER edited", [&] { overwrite(trans / "POINTER", 1, "9"); }, "JR",
       "POINTER has changed since the first pass wrote it"},
      {"the journal edited",
       [&] {
         std::string text = station.file_bytes(trans / "KRZJRNL");
         const auto at = text.find("new_trans_next ") + 15;
         text[at] = text[at] == '9' ? '8' : '9';
         std::ofstream(trans / "KRZJRNL", std::ios::binary | std::ios::trunc) << text;
       },
       "JR", "changed since it was written"},
      {"the journal deleted", [&] { fs::remove(trans / "KRZJRNL"); }, "DC",
       "a full purge seems to have been interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(crash_in_the_second_pass());
    c.change();
    const Snapshot changed = snapshot(station);
    station.write_handover();
    RunResult result = station.run_in_process([](PurgeRun&) {});
    ASSERT_EQ(result.started, "ZAFAIL");
    const std::string_view text = result.received->error_text().view();
    EXPECT_EQ(text.substr(0, 2), c.code) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(snapshot(station), changed);
  }
}

TEST(StationLock, ASecondRunOnTheStationIsRefused) {
  Station station;
  write_station(station);
  station.write_handover();
  Snapshot before = snapshot(station);
  StationLock held;
  held.acquire(station.trans_dir().string() + "/");
  RunResult result = station.run_krz();
  ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
  EXPECT_NE(result.received->error_text().view().find("station in use"), std::string::npos);
  EXPECT_EQ(snapshot(station), before);
  held.release();
  station.write_handover();
  EXPECT_EQ(station.run_krz().started, "ZAMENU");
}

}  // namespace
}  // namespace krz::testing
