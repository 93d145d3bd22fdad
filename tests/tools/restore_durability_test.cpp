// krzdata archive restore cut at each of its file operations, by a failure
// of the operation or by the end of the process there: the patient is
// either still as the archive left it, with the station sound and every
// file a rerun finishes to exactly those of an undisturbed restore, or
// restored completely.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "krz_station.hpp"
#include "purgefiles/archive_file.hpp"
#include "shared/commands.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

// The restore in a child process with the cut in force; the operations it
// made, as far as it got.
long restore_in_child(const krzdata::ArchiveRestoreOptions& options, SeamCut with,
                      const fs::path& report) {
  fs::remove(report);
  const pid_t child = ::fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    long calls = 0;
    {
      CountingSystemCalls seam(with);
      try {
        krzdata::archive_restore_command(options);
      } catch (const std::exception&) {
      }
      calls = seam.calls();
    }
    write_bytes(report, std::to_string(calls));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string made = read_bytes(report);
  return made.empty() ? -1 : std::stol(made);
}

// ---------------------------------------------------------------------------
// The station
// ---------------------------------------------------------------------------

const char* const kFiles[] = {"PMAS",     "DATES",   "ACCOUNTS", "TRANSREC",
                              "TRANSRC2", "BILLING", "IFKRZ"};

std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : kFiles) files[name] = read_bytes(dir / name);
  return files;
}

void copy_station(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// A full purge with the archive on; the first patient it cleared.
std::int64_t purged_station(const fs::path& root) {
  const KrzStation station(root, 30, 3);
  fs::create_directory(station / "krz-archive");
  if (station.run() != "ZAMENU\n") return 0;
  for (const auto& entry : fs::directory_iterator(station / "krz-archive")) {
    if (!entry.path().string().ends_with("-full-cleared.jsonl.gz")) continue;
    std::int64_t patient = 0;
    read_archive_lines(entry.path().string(), [&](std::string_view line) {
      if (patient == 0) patient = json::parse(line)["patient"];
    });
    return patient;
  }
  return 0;
}

krzdata::ArchiveRestoreOptions options_for(const fs::path& dir, std::int64_t patient) {
  krzdata::ArchiveRestoreOptions options;
  options.station.data_dir = options.station.trans_dir = options.station.status_dir = dir.string();
  options.patient = patient;
  options.mark_mode = "2";
  return options;
}

TEST(ArchiveRestoreDurability, ACutRestoreLeavesThePatientAsArchivedOrRestoredAndARerunFinishes) {
  TempDir dir;
  const std::int64_t patient = purged_station(dir.path());
  ASSERT_GT(patient, 0);
  const fs::path base = dir / "station", work = dir / "work", report = dir / "report";
  const std::map<std::string, std::string> before = files_of(base);
  copy_station(base, work);
  const long operations = restore_in_child(options_for(work, patient), {}, report);
  ASSERT_GT(operations, 10);
  const std::map<std::string, std::string> after = files_of(work);
  ASSERT_NE(after.at("TRANSREC") + after.at("TRANSRC2"),
            before.at("TRANSREC") + before.at("TRANSRC2"));

  const std::vector<std::string> rerun = {
      "archive",     "restore", work.string(), "--patient", std::to_string(patient),
      "--mark-mode", "2"};
  // Cut after the transaction files, before PMAS: the rerun takes the
  // records the cut restore appended as they stand.
  int restored = 0, as_archived = 0, partly = 0;
  for (const bool kill : {true, false}) {
    for (long at = 1; at <= operations; ++at) {
      SCOPED_TRACE((kill ? "killed at operation " : "failed at operation ") + std::to_string(at));
      copy_station(base, work);
      restore_in_child(options_for(work, patient), {.at = at, .kill = kill}, report);
      const std::map<std::string, std::string> cut_files = files_of(work);
      if (cut_files.at("PMAS") == after.at("PMAS")) {
        ++restored;
        EXPECT_TRUE(cut_files == after);
        continue;
      }
      // PMAS, written last, still has the patient as the archive left it.
      ++as_archived;
      ASSERT_EQ(cut_files.at("PMAS"), before.at("PMAS"));
      partly += cut_files != before;
      const ToolResult check = krzdata({"check", work.string()});
      EXPECT_EQ(check.status, 0) << check.out;
      const ToolResult again = krzdata(rerun);
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(files_of(work) == after);
    }
  }
  EXPECT_GT(restored, 0);
  EXPECT_GT(as_archived, 0);
  EXPECT_GT(partly, 0);
}

}  // namespace
}  // namespace krz::testing
