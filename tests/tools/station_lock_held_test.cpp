// Every change a krzdata command makes to a station's names (a file put in
// place, removed, or linked into the backup) is made while the command holds
// the station lock: krz, starting meanwhile, refuses the station instead of
// purging files that are being replaced under it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "krz_station.hpp"
#include "purgefiles/archive_file.hpp"
#include "purgefiles/station_lock.hpp"
#include "shared/commands.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {
namespace {

// The lock tested as krz tests it, from an open file of its own: the
// command's lock, though taken in this very process, is another open file
// and so stands in the way.
bool station_locked(const std::string& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no lock file: nobody holds it
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // gives back what this took
  return held;
}

// What a command did to the names under the station's directory, and which
// of those changes it made without the lock.
struct LockWatch {
  long changes = 0;
  std::vector<std::string> unlocked;  // each such call, with the name it concerns
};

// Each rename (by the file it renames), removal and link into the backup of
// a name under station, tested for the lock before it is made.
CountingSystemCalls::Rule watching(const std::string& station, LockWatch& watch) {
  return [station, &watch](const SeamCall& call) {
    const bool changes_a_name = call.entry == SystemCall::rename_replace ||
                                call.entry == SystemCall::rename_noreplace ||
                                call.entry == SystemCall::unlink || call.entry == SystemCall::link;
    if (!changes_a_name || !call.path.starts_with(station)) return 0;
    ++watch.changes;
    if (!station_locked(station + StationLock::kFileName)) {
      watch.unlocked.push_back(std::string(call.name()) + " " + call.path);
    }
    return 0;
  };
}

// The command run in a child process, as krzdata's main would run it, with
// input on its standard input and the names watched; what the watch saw.
LockWatch watched(const fs::path& station, const std::function<int()>& command,
                  const std::string& input, const TempDir& scratch) {
  write_bytes(scratch / "in", input);
  const fs::path report = scratch / "report";
  fs::remove(report);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open((scratch / "in").c_str(), O_RDONLY);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    LockWatch watch;
    int status = -1;
    {
      const CountingSystemCalls seam(watching(station.string() + "/", watch));
      try {
        status = command();
      } catch (const std::exception&) {
      }
    }
    std::string text = std::to_string(status) + "\n" + std::to_string(watch.changes) + "\n";
    for (const std::string& change : watch.unlocked) text += change + "\n";
    write_bytes(report, text);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::vector<std::string> lines = lines_of(read_bytes(report));
  LockWatch seen;
  if (lines.size() < 2 || lines[0] != "0") {
    ADD_FAILURE() << "the command did not finish: " << (lines.empty() ? "no report" : lines[0]);
    return seen;
  }
  seen.changes = std::stol(lines[1]);
  seen.unlocked.assign(lines.begin() + 2, lines.end());
  return seen;
}

krzdata::CheckOptions station_options(const fs::path& dir) {
  krzdata::CheckOptions options;
  options.data_dir = options.trans_dir = options.status_dir = dir.string();
  return options;
}

// The first patient a full purge with the archive on cleared there.
std::int64_t first_archived_patient(const fs::path& archives) {
  std::int64_t patient = 0;
  for (const auto& entry : fs::directory_iterator(archives)) {
    if (!entry.path().string().ends_with("-full-cleared.jsonl.gz")) continue;
    read_archive_lines(entry.path().string(), [&](std::string_view line) {
      if (patient == 0) patient = nlohmann::json::parse(line)["patient"];
    });
  }
  return patient;
}

// The commands' options, as their command lines give them.
krzdata::LoadOptions load_of(const std::string& path) {
  krzdata::LoadOptions options;
  options.path = path;
  return options;
}
krzdata::RepairOptions repair_of(const fs::path& dir) {
  krzdata::RepairOptions options;
  options.station = station_options(dir);
  return options;
}
krzdata::GenerateOptions generate_force_of(const fs::path& dir) {
  krzdata::GenerateOptions options;
  options.dir = dir.string();
  options.patients = 3;
  options.force = true;
  return options;
}
krzdata::ArchiveRestoreOptions restore_of(const fs::path& dir, std::int64_t patient) {
  krzdata::ArchiveRestoreOptions options;
  options.station = station_options(dir);
  options.patient = patient;
  options.mark_mode = "2";
  return options;
}

TEST(KrzdataStationLock, IsHeldAtEveryChangeACommandMakesToTheStationsNames) {
  TempDir dir;
  const KrzStation purged(dir / "purged", 30, 3);
  fs::create_directory(purged / "krz-archive");
  ASSERT_EQ(purged.run(), "ZAMENU\n") << purged.last_run().err;
  const std::int64_t archived = first_archived_patient(purged / "krz-archive");
  ASSERT_GT(archived, 0);
  const fs::path s = dir / "s";
  generate(s, 8);
  const std::string pmas = (s / "PMAS").string(), handover = (s / "qzcommon.$$$").string();
  const std::string pmas_lines = krzdata({"dump", pmas}).out;
  const std::string handover_json = krzdata({"handover", "show", handover}).out;

  struct Case {
    const char* what;
    fs::path station;
    std::function<void()> set_up;
    std::function<int()> command;
    std::string input;
  } cases[] = {
      {"load", s, [] {}, [&] { return krzdata::load_command(load_of(pmas)); }, pmas_lines},
      {"handover write", s, [] {}, [&] { return krzdata::handover_write_command(handover); },
       handover_json},
      {"repair of a record cut short", s,
       [&] { fs::resize_file(s / "TRANSREC", fs::file_size(s / "TRANSREC") - 10); },
       [&] { return krzdata::repair_command(repair_of(s)); }, ""},
      {"generate --force", s, [] {},
       [&] { return krzdata::generate_command(generate_force_of(s)); }, ""},
      {"archive restore", purged.dir(), [] {},
       [&] { return krzdata::archive_restore_command(restore_of(purged.dir(), archived)); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up();
    TempDir scratch;
    const LockWatch seen = watched(c.station, c.command, c.input, scratch);
    EXPECT_GT(seen.changes, 0);
    EXPECT_EQ(seen.unlocked, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace krz::testing
