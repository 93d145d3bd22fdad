// A practice shares its station between the suite's users through a group:
// every file a purge replaces or creates keeps the mode and group of the
// file it stands in for, whatever the umask, and nothing becomes readable by
// others that was not.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/system_calls.hpp"
#include "station.hpp"
#include "tests/runtime/scoped_umask.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> station_files(const Station& station) {
  std::vector<fs::path> files;
  for (const fs::path& dir : {station.status_dir(), station.data_dir(), station.trans_dir()}) {
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  }
  return files;
}

// Every file of the station given mode and group; false when the group
// cannot be given (not run as root).
bool share(const Station& station, mode_t mode, gid_t group) {
  for (const fs::path& file : station_files(station)) {
    if (::chown(file.c_str(), static_cast<uid_t>(-1), group) != 0) return false;
    EXPECT_EQ(::chmod(file.c_str(), mode), 0) << file;
  }
  return true;
}

struct PermissionCase {
  const char* what;
  mode_t umask;
  mode_t mode;
  bool other_group;  // a group the running user is not in
  bool quick;
  bool billing_missing;
};

const PermissionCase kCases[] = {
    {"full purge, umask 077, files 0660 of another group", 077, 0660, true, false, false},
    {"full purge, umask 077, no BILLING, PMAS 0660 of another group", 077, 0660, true, false, true},
    {"full purge, umask 022, files 0600", 022, 0600, false, false, false},
    {"full purge, umask 022, no BILLING, PMAS 0600", 022, 0600, false, false, true},
    {"quick purge, umask 077, files 0660 of another group", 077, 0660, true, true, false},
    {"quick purge, umask 022, files 0600", 022, 0600, false, true, false},
};

TEST(StationPermissions, EveryFileKeepsTheModeAndGroupOfTheFileItStandsIn) {
  for (const PermissionCase& c : kCases) {
    Station station;
    write_interleaved_station(station, {});
    if (c.quick) station.write_status("113092", 7);
    station.write_handover();
    if (c.billing_missing) fs::remove(station.data_dir() / "BILLING");
    const gid_t group = c.other_group ? ::getegid() + 4242 : ::getegid();
    if (!share(station, c.mode, group)) GTEST_SKIP() << "the files cannot be given another group";

    RunResult result;
    {
      const ScopedUmask mask(c.umask);
      result = station.run_in_process([](PurgeRun&) {});
    }
    ASSERT_EQ(result.started, "ZAMENU") << c.what << result.error_output;
    if (!c.quick) {
      ASSERT_TRUE(fs::exists(station.data_dir() / "BILLING")) << c.what;
    }
    // The log and the lock too: the next user of the suite must open them,
    // and the log speaks of the patients.
    ASSERT_TRUE(fs::exists(station.status_dir() / "KRZLOG")) << c.what;
    for (const fs::path& file : station_files(station)) {
      struct stat status {};
      ASSERT_EQ(::lstat(file.c_str(), &status), 0) << file;
      EXPECT_EQ(status.st_mode & 07777, c.mode) << c.what << ": " << file;
      EXPECT_EQ(status.st_gid, group) << c.what << ": " << file;
    }
  }
}

// The group cannot be given (a member of another group runs the purge):
// the purge stops before it changes anything and says which file and why.
TEST(StationPermissions, AGroupThatCannotBeKeptStopsThePurgeBeforeItChangesAnything) {
  Station station;
  write_interleaved_station(station, {});
  station.write_handover();
  std::ofstream(station.trans_dir() / "KRZLOCK");  // a lock kept from an earlier run
  const Snapshot before = snapshot(station);
  RunResult result;
  {
    ScopedSystemCalls saved;
    system_calls().fchown = [](int, uid_t, gid_t) {
      errno = EPERM;
      return -1;
    };
    result = station.run_in_process([](PurgeRun&) {});
  }
  ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
  const std::string text(result.received->error_text().view());
  EXPECT_NE(text.find("cannot give TRANS the group of TRANSREC"), std::string::npos) << text;
  EXPECT_NE(text.find("access denied"), std::string::npos) << text;
  EXPECT_TRUE(snapshot(station) == before);
  EXPECT_FALSE(fs::exists(station.trans_dir() / "TRANS"));
}

// The hand-over file krz writes for ZAMENU, or for ZAFAIL with the patient
// in progress, takes the mode and group of the one the menu left, whatever
// the umask, and is never more readable than PMAS.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

struct HandoverCase {
  mode_t umask;
  mode_t read;      // the hand-over file the menu left
  mode_t patients;  // PMAS, and every other station file
  bool failing;     // the run ends in ZAFAIL
  mode_t written;
};

const HandoverCase kHandoverCases[] = {
    {000, 0600, 0660, false, 0600},
    {022, 0600, 0660, false, 0600},
    {077, 0600, 0660, false, 0600},
    {000, 0640, 0660, false, 0640},
    {022, 0640, 0660, false, 0640},
    {077, 0640, 0660, false, 0640},
    {000, 0640, 0660, true, 0640},
    {077, 0600, 0660, true, 0600},
    // A hand-over wider than the station's files is narrowed to PMAS's mode.
    {000, 0644, 0600, false, 0600},
    {000, 0666, 0640, true, 0640},
};

TEST(StationPermissions, TheHandoverWrittenTakesTheModeAndGroupOfTheOneRead) {
  const fs::path handover_file = "qzcommon.$$$";
  for (const HandoverCase& c : kHandoverCases) {
    const std::string what = "umask " + octal(c.umask) + ", read " + octal(c.read) + ", PMAS " +
                             octal(c.patients) + (c.failing ? ", to ZAFAIL" : ", to ZAMENU");
    Station station;
    write_interleaved_station(station, {});
    if (c.failing) station.write_status("133192", 7);  // no such date: "DT" at ZAFAIL
    station.write_handover();
    ASSERT_TRUE(share(station, c.patients, ::getegid()));
    const fs::path read = station.root() / handover_file;
    // Root hands the file read another group, as a shared menu directory would.
    const gid_t group = ::geteuid() == 0 ? ::getegid() + 4242 : ::getegid();
    ASSERT_EQ(::chown(read.c_str(), static_cast<uid_t>(-1), group), 0) << what;
    ASSERT_EQ(::chmod(read.c_str(), c.read), 0) << what;

    struct stat written {};
    station.on_program_start = [&] { ASSERT_EQ(::lstat(read.c_str(), &written), 0); };
    RunResult result;
    {
      const ScopedUmask mask(c.umask);
      result = station.run_in_process([](PurgeRun&) {});
    }
    ASSERT_EQ(result.started, c.failing ? "ZAFAIL" : "ZAMENU") << what << result.error_output;
    EXPECT_EQ(written.st_mode & 07777, c.written) << what;
    EXPECT_EQ(written.st_gid, group) << what;
  }
}

// Whoever leaves a link at BILLING chooses its target: the target's
// permissions are never handed on, the new BILLING takes PMAS's.
TEST(StationPermissions, ALinkedFileHandsOnNoPermissionsOfItsTarget) {
  Station station;
  write_interleaved_station(station, {});
  station.write_handover();
  ASSERT_TRUE(share(station, 0600, ::getegid()));
  const fs::path outside = station.root() / "world-readable";
  std::ofstream(outside) << "anyone's";
  fs::permissions(outside, fs::perms::all);
  fs::remove(station.data_dir() / "BILLING");
  fs::create_symlink(outside, station.data_dir() / "BILLING");
  const RunResult result = station.run_in_process([](PurgeRun&) {});
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  struct stat status {};
  ASSERT_EQ(::lstat((station.data_dir() / "BILLING").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace krz::testing
