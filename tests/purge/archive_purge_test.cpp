// A full purge of a station that keeps an archive: each dropped record under
// its patient and reason; a full disk while archiving replaces nothing; a
// resumed purge finishes the archive its journal names, or refuses a changed
// one; the journal keeps the archive's name, size and checksum.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>

#include "purgefiles/archive_file.hpp"
#include "purgefiles/journal.hpp"
#include "runtime/checksum.hpp"
#include "runtime/system_calls.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

fs::path archive_dir(const Station& station) {
  return station.status_dir() / "krz-archive";
}

// Patients (PMAS records 2..6):
//   1  chain a1 -> b1 -> a3 -> END, mark on b1: a1 dropped before the start
//   2  cleared (mode 0): a2 dropped with the patient
//   3  deleted; a4 belongs to no chain the purge walks
//   4  chain b2 -> b3 -> END, whole chain kept
//   5  chainless
// second_mode "1" keeps patient 2 instead.
void write_small_station(Station& station, char second_mode = '0') {
  station.write_status("010192", 30);
  std::vector<Patient> patients(5);
  patients[0] = {"0000001", "0000003", "1000001", "0000000", '2', false};
  patients[1] = {"0000002", "0000002", "0000002", "0000002", second_mode, false};
  patients[2] = {"0000004", "0000004", "0000004", "0000004", '2', true};
  patients[3] = {"1000002", "1000003", "1000002", "1000002", '1', false};
  patients[4] = {"0000000", "0000000", "0000000", "0000000", '2', false};
  station.write_patients(patients);
  station.write_transactions({{"a1", "1000001"}, {"a2", "END"}, {"a3", "END"}, {"a4", "END"}},
                             {{"b1", "0000003"}, {"b2", "1000003"}, {"b3", "END"}});
  fs::create_directory(archive_dir(station));
  station.write_handover();
}

// Those whose names end so, when an ending is given.
std::vector<fs::path> archive_files(const Station& station, std::string_view ending = "") {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(archive_dir(station))) {
    if (entry.path().string().ends_with(ending)) files.push_back(entry.path());
  }
  return files;
}

std::vector<std::string> archive_lines(const fs::path& file) {
  std::vector<std::string> lines;
  read_archive_lines(file.string(), [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(ArchivedPurge, EachDroppedRecordIsKeptUnderItsPatientAndReason) {
  Station station;
  write_small_station(station);
  ASSERT_EQ(station.run_krz().started, "ZAMENU");
  const std::vector<fs::path> files = archive_files(station, "-full.jsonl.gz");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> lines = archive_lines(files[0]);
  // In file order; the values are those Station::write_transactions gives.
  const std::string expected[] = {
      R"({"patient":1,"pmas_record":2,"reason":"before the chain's start","file":"TRANSREC","record":1,"old_link":"0000001","fields":{"value_1":"a1","value_2":1,"value_3":"x","value_4":"1","value_5":"-1","link":"1000001","value_7":7}})",
      R"({"patient":2,"pmas_record":3,"reason":"patient cleared","file":"TRANSREC","record":2,"old_link":"0000002","fields":{"value_1":"a2","value_2":2,"value_3":"x","value_4":"2","value_5":"-2","link":"END","value_7":7}})",
      R"({"patient":null,"pmas_record":null,"reason":"unreached","file":"TRANSREC","record":4,"old_link":"0000004","fields":{"value_1":"a4","value_2":4,"value_3":"x","value_4":"4","value_5":"-4","link":"END","value_7":7}})",
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_NE(station.file_bytes(station.status_dir() / "KRZLOG")
                .find("\"archive\":\"" + files[0].filename().string() + "\""),
            std::string::npos);
}

// The small station's patient 2 as the clearing empties it: its four links
// and its account value.
const std::vector<std::string> kSecondPatientCleared = {
    R"({"patient":2,"pmas_record":3,"reason":"patient cleared","file":"PMAS","record":3,"fields":{"head_link":"0000002","tail_link":"0000002","master_mark":"0000002","dates_mark":"0000002","account_value":102}})"};

// Both purges archive the links and the account value of each patient they
// clear, before they clear them; one that clears no one writes no such file.
TEST(ArchivedPurge, EachPurgeArchivesWhatItEmptiesBeforeItClears) {
  struct Case {
    const char* what;
    const char* last_full_purge;
    char second_patients_mode;
    const char* ending;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The last full purge two days ago.
      {"quick, one patient cleared", "113092", '0', "-quick.jsonl.gz", kSecondPatientCleared},
      {"quick, no one cleared", "113092", '1', "-quick.jsonl.gz", {}},
      {"full, one patient cleared", "010192", '0', "-full-cleared.jsonl.gz", kSecondPatientCleared},
      {"full, no one cleared", "010192", '1', "-full-cleared.jsonl.gz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    write_small_station(station, c.second_patients_mode);
    station.write_status(c.last_full_purge, 30);
    ASSERT_EQ(station.run_krz().started, "ZAMENU");
    const std::vector<fs::path> files = archive_files(station, c.ending);
    if (c.lines.empty()) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(archive_lines(files[0]), c.lines);
    EXPECT_EQ(links_of(station, 2).head, "0000000");
  }
}

// A full purge killed once its clearing has reached ACCOUNTS (in its second
// pass) still has the cleared patient's links and account value, as they
// were, in its archive.
TEST(ArchivedPurge, AFullPurgeKilledWhileClearingHasArchivedWhatItEmpties) {
  Station station;
  write_small_station(station);
  const fs::path accounts = station.trans_dir() / "ACCOUNTS";
  const std::string accounts_before = station.file_bytes(accounts);
  constexpr int kKilled = 77;
  const pid_t child = ::fork();
  if (child == 0) {
    static int accounts_fd = -1;
    static SystemCalls real;
    ScopedSystemCalls restore;
    real = system_calls();
    system_calls().open = [](const char* path, int flags, mode_t mode) {
      const int fd = real.open(path, flags, mode);
      // The channel's descriptor, not a read-only look at the file.
      const bool writable = (flags & O_ACCMODE) != O_RDONLY;
      if (writable && std::string_view(path).ends_with("/ACCOUNTS")) accounts_fd = fd;
      return fd;
    };
    system_calls().pwrite = [](int fd, const void* buffer, std::size_t size, off_t offset) {
      const ssize_t written = real.pwrite(fd, buffer, size, offset);
      if (fd == accounts_fd) ::_exit(kKilled);
      return written;
    };
    station.run_in_process([](PurgeRun&) {});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << status;
  ASSERT_NE(station.file_bytes(accounts), accounts_before);
  const std::vector<fs::path> files = archive_files(station, "-full-cleared.jsonl.gz");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(archive_lines(files[0]), kSecondPatientCleared);
}

// A rerun within the same second as the run before it finds the name of an
// archive taken: it takes the next free one and leaves the file there as it
// is, for the dropped records and for the clearing, in a full purge as in a
// quick one. A full purge's name is free before its journal records it, so
// that no rerun stops over it.
TEST(ArchivedPurge, AnArchiveNeverReplacesOneOfTheSameSecond) {
  for (const std::string mode : {"full-cleared", "full", "quick"}) {
    const bool quick = mode == "quick";
    SCOPED_TRACE(mode);
    Station station;
    write_small_station(station);
    if (quick) station.write_status(station.today, 30);  // purged today: a quick purge
    // Every second the run may start in holds such a file already.
    std::vector<fs::path> taken;
    const auto now = std::chrono::system_clock::now();
    for (int second = -1; second <= 5; ++second) {
      const std::time_t when =
          std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
      std::tm local{};
      localtime_r(&when, &local);
      char stamp[20];
      std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
      taken.push_back(archive_dir(station) / (std::string(stamp) + "-" + mode + ".jsonl.gz"));
      std::ofstream(taken.back()) << "an earlier run's";
    }
    ASSERT_EQ(station.run_krz().started, "ZAMENU");
    for (const fs::path& file : taken) EXPECT_EQ(station.file_bytes(file), "an earlier run's");
    const std::vector<fs::path> files = archive_files(station, "-" + mode + "-2.jsonl.gz");
    ASSERT_EQ(files.size(), 1u);
    if (mode != "full") {
      EXPECT_EQ(archive_lines(files[0]), kSecondPatientCleared);
    }
  }
}

// ---------------------------------------------------------------------------
// Faults while archiving
// ---------------------------------------------------------------------------

// The system calls a test makes fail: writes to the archive (a full disk),
// or the rename that gives the archive of dropped records its final name.
struct ArchiveFaults {
  int archive_fd = -1;
  bool disk_full = false, rename_fails = false;
};
ArchiveFaults faults;

void install_archive_faults() {
  static SystemCalls real;
  real = system_calls();
  system_calls().open = [](const char* path, int flags, mode_t mode) {
    const int fd = real.open(path, flags, mode);
    if (std::string_view(path).find("krz-archive") != std::string_view::npos)
      faults.archive_fd = fd;
    return fd;
  };
  system_calls().pwrite = [](int fd, const void* buffer, std::size_t size, off_t offset) {
    if (faults.disk_full && fd == faults.archive_fd) {
      errno = ENOSPC;
      return ssize_t{-1};
    }
    return real.pwrite(fd, buffer, size, offset);
  };
  system_calls().rename_noreplace = [](const char* from, const char* to) {
    if (faults.rename_fails && std::string_view(to).ends_with("-full.jsonl.gz")) {
      errno = EIO;
      return -1;
    }
    return real.rename_noreplace(from, to);
  };
}

RunResult run_with(Station& station, ArchiveFaults with) {
  faults = with;
  ScopedSystemCalls restore;
  install_archive_faults();
  station.write_handover();
  return station.run_in_process([](PurgeRun&) {});
}

Snapshot clean_purge() {
  Station clean;
  write_interleaved_station(clean, {});
  fs::create_directory(archive_dir(clean));
  clean.write_handover();
  EXPECT_EQ(clean.run_in_process([](PurgeRun&) {}).started, "ZAMENU");
  return relative_snapshot(clean);
}

TEST(ArchivedPurge, AFullDiskWhileArchivingStopsThePurgeBeforeAnythingIsReplaced) {
  Station station;
  write_interleaved_station(station, {});
  fs::create_directory(archive_dir(station));
  const std::string transrec = station.file_bytes(station.trans_dir() / "TRANSREC");
  const std::string transrc2 = station.file_bytes(station.trans_dir() / "TRANSRC2");
  const RunResult full = run_with(station, {.disk_full = true});
  ASSERT_EQ(full.started, "ZAFAIL");
  EXPECT_NE(full.received->error_text().view().find("No space left on device"), std::string::npos)
      << full.received->error_text().view();
  EXPECT_EQ(station.file_bytes(station.trans_dir() / "TRANSREC"), transrec);
  EXPECT_EQ(station.file_bytes(station.trans_dir() / "TRANSRC2"), transrc2);
  EXPECT_FALSE(fs::exists(station.trans_dir() / "KRZJRNL"));
  EXPECT_EQ(station.status_values()[0], "010192");
  // The room the run took is given back before it reports: neither the work
  // files nor the archive cut short are left on the full disk.
  for (const char* name : {"TRANS", "TRANS2", "POINTER"}) {
    EXPECT_FALSE(fs::exists(station.trans_dir() / name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(archive_dir(station)));

  // With room again, the purge is done from the start and its archive too.
  ASSERT_EQ(run_with(station, {}).started, "ZAMENU");
  EXPECT_EQ(relative_snapshot(station), clean_purge());
}

// A run stopped after its journal, its archives still unfinished (the
// dropped records', and the clearing's, which the second pass carries out):
// the rerun finishes them, or refuses when one is not the file the journal
// recorded.
TEST(ArchivedPurge, AResumedPurgeFinishesTheArchivesItsJournalNamesOrRefusesAChangedOne) {
  struct Case {
    const char* what;
    std::string_view archive;  // the unfinished archive changed
    std::string change;        // appended to it
    bool finishes;
  };
  const Case cases[] = {
      {"unchanged", "", "", true},
      {"a byte appended to the dropped records", "-full.jsonl.gz.part", "x", false},
      {"a byte appended to the clearing", "-full-cleared.jsonl.gz.part", "x", false}};
  const Snapshot clean = clean_purge();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    write_interleaved_station(station, {});
    fs::create_directory(archive_dir(station));
    ASSERT_EQ(run_with(station, {.rename_fails = true}).started, "ZAFAIL");
    ASSERT_TRUE(fs::exists(station.trans_dir() / "KRZJRNL"));
    ASSERT_EQ(archive_files(station, ".jsonl.gz.part").size(), 2u);
    if (!c.archive.empty()) {
      const std::vector<fs::path> files = archive_files(station, c.archive);
      ASSERT_EQ(files.size(), 1u);
      std::ofstream(files[0], std::ios::app | std::ios::binary) << c.change;
    }
    const Snapshot before = snapshot(station);

    const RunResult rerun = run_with(station, {});
    if (c.finishes) {
      EXPECT_EQ(rerun.started, "ZAMENU");
      EXPECT_EQ(relative_snapshot(station), clean);
      continue;
    }
    ASSERT_EQ(rerun.started, "ZAFAIL");
    const std::string text(rerun.received->error_text().view());
    EXPECT_EQ(text.substr(0, 2), "JR") << text;
    EXPECT_NE(text.find("archive"), std::string::npos) << text;
    EXPECT_EQ(snapshot(station), before);
  }
}

TEST(ArchivedPurge, TheJournalKeepsTheArchiveAndIsUnchangedWithoutOne) {
  PurgeJournal without;
  without.new_trans_next = 3;
  without.new_trans2_next = 4;
  PurgeJournal with = without;
  with.archive = JournalArchive{"20240305-091402-full.jsonl.gz", 1234, 0xdeadbeef};
  PurgeJournal clearing_too = with;
  clearing_too.cleared_archive =
      JournalArchive{"20240305-091402-full-cleared.jsonl.gz", 99, 0x12345678};
  EXPECT_EQ(journal_text(without).find("archive"), std::string::npos);
  for (const PurgeJournal& journal : {without, with, clearing_too}) {
    EXPECT_EQ(parse_journal(journal_text(journal)), journal);
  }
  // A journal of the form before, whose first pass cleared as it went, is
  // still finished; a new one says it is of the new form.
  std::string text = journal_text(with);
  ASSERT_EQ(text.rfind("KRZ purge journal 3:", 0), 0u);
  text = "KRZ purge journal 2:" + text.substr(text.find(" the first pass"));
  const std::string body = text.substr(0, text.rfind("journal_crc32c "));
  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08x",
                static_cast<unsigned>(
                    crc32c(0, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()})));
  EXPECT_EQ(parse_journal(body + "journal_crc32c " + checksum + "\n"), with);
  // A name that leads out of krz-archive is no journal's.
  PurgeJournal escaping = with;
  escaping.archive->name = "../IFKRZ";
  EXPECT_FALSE(parse_journal(journal_text(escaping)).has_value());
}

}  // namespace
}  // namespace krz::testing
