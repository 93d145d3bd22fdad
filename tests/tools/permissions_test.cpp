// The files krzdata replaces keep the mode and group of the files they
// replace, whatever the umask, and its backups are no more readable than the
// files they keep.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/runtime/scoped_umask.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// The station's data files (the hand-over file is the suite's, not data).
std::vector<fs::path> data_files(const fs::path& station) {
  std::vector<fs::path> files;
  // The iterator does not descend, so copies under krzdata-backup are not taken for data files;
  // their modes are checked separately.
  for (const auto& entry : fs::directory_iterator(station)) {
    if (entry.is_regular_file() && entry.path().filename() != "qzcommon.$$$") {
      files.push_back(entry.path());
    }
  }
  return files;
}

// Every file, the hand-over file too (generate --force keeps it in a backup).
bool share(const fs::path& station, mode_t mode, gid_t group) {
  for (const auto& entry : fs::directory_iterator(station)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& file = entry.path();
    // A uid of -1 leaves the owner alone. Giving a file to a group the process is not in needs
    // privilege, so a failure here is returned for the caller to skip on, while a failed chmod
    // counts as a test failure.
    if (::chown(file.c_str(), static_cast<uid_t>(-1), group) != 0) return false;
    EXPECT_EQ(::chmod(file.c_str(), mode), 0) << file;
  }
  return true;
}

// The return type needs the word struct, since the function stat hides the type's plain name.
// lstat reports on a link itself, not on its target.
struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// PMAS's next free patient record set past the file's end: a defect that
// repair mends by rewriting PMAS.
void damage_header(const fs::path& station) {
  const ToolResult dump = krzdata({"dump", (station / "PMAS").string()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::size_t end = dump.out.find('\n');
  nlohmann::json header = nlohmann::json::parse(dump.out.substr(0, end));
  // Decimals are strings in the dump and must be strings for load, hence the round trip through
  // stoi: "14" would become "19". The other records go back unchanged, from the header's newline
  // on.
  header["values"][2]["b"] =
      std::to_string(std::stoi(header["values"][2]["b"].get<std::string>()) + 5);
  const ToolResult load =
      krzdata({"load", (station / "PMAS").string()}, header.dump() + dump.out.substr(end));
  ASSERT_EQ(load.status, 0) << load.err;
  // Status 1 proves that check sees the defect, so the later repair has something to rewrite.
  ASSERT_EQ(krzdata({"check", station.string()}).status, 1);
}

struct Command {
  const char* what;
  std::vector<std::string> (*args)(const fs::path& station);
  std::string (*input)(const fs::path& station);
};

// The commands run in this order on one station. The load feeds TRANSREC its own dump and so
// leaves the damage in PMAS for repair to find, and each command meets the files as the one before
// left them.
const Command kCommands[] = {
    {"load",
     [](const fs::path& s) {
       return std::vector<std::string>{"load", (s / "TRANSREC").string()};
     },
     [](const fs::path& s) {
       return krzdata({"dump", (s / "TRANSREC").string()}).out;
     }},
    {"repair",
     [](const fs::path& s) {
       return std::vector<std::string>{"repair", s.string()};
     },
     [](const fs::path&) { return std::string(); }},
    {"generate --force",
     [](const fs::path& s) {
       return std::vector<std::string>{"generate", s.string(), "--patients", "12",
                                       "--seed",   "5",        "--force"};
     },
     [](const fs::path&) { return std::string(); }},
};

// The two cases pull in opposite directions: umask 077 would strip the group bits from 0660, while
// 022 would let a file created as 0666 end up as 0644, wider than 0600.
struct ModeCase {
  const char* what;
  mode_t umask;
  mode_t mode;
  bool other_group;
};

const ModeCase kModes[] = {
    {"umask 077 over files 0660 of another group", 077, 0660, true},
    {"umask 022 over files 0600", 022, 0600, false},
};

TEST(KrzdataPermissions, ReplacedFilesKeepModeAndGroupAndBackupsAreNoMoreReadable) {
  for (const ModeCase& m : kModes) {
    TempDir dir;
    const fs::path station = dir / "s";
    generate(station, 12, 5);
    damage_header(station);
    fs::remove_all(station / "krzdata-backup");  // of the damage, under the default umask
    // An offset from the process's own group gives one that newly created files would not normally
    // get, so a match afterwards means the group was carried over.
    const gid_t group = m.other_group ? ::getegid() + 4242 : ::getegid();
    if (!share(station, m.mode, group)) GTEST_SKIP() << "the files cannot be given another group";

    for (const Command& c : kCommands) {
      const std::string what = std::string(c.what) + ", " + m.what;
      const std::string input = c.input(station);
      ToolResult result;
      {
        // The inner block limits the mask to the command itself; the input was prepared before it,
        // and result is declared outside so that the checks can use it.
        const ScopedUmask mask(m.umask);
        result = krzdata(c.args(station), input);
      }
      ASSERT_EQ(result.status, 0) << what << result.err;
      for (const fs::path& file : data_files(station)) {
        EXPECT_EQ(status_of(file).st_mode & 07777, m.mode) << what << ": " << file;
        EXPECT_EQ(status_of(file).st_gid, group) << what << ": " << file;
      }
      const fs::path backups = station / "krzdata-backup";
      if (!fs::exists(backups)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(backups)) {
        const mode_t mode = status_of(entry.path()).st_mode & 0777;
        const mode_t allowed = entry.is_directory() ? 0700 : m.mode;
        // Only extra bits fail: 0640 against an allowed 0600 leaves 040, while 0400 leaves 0.
        // Directories may have up to 0700, files up to the mode of the originals.
        EXPECT_EQ(mode & ~allowed, 0u) << what << ": " << entry.path();
      }
      // The recursive iterator visits what is inside the folder but not the folder itself, so its
      // own mode is checked here.
      EXPECT_EQ(status_of(backups).st_mode & 077, 0u) << what;
    }
  }
}

// handover write follows the file it replaces, as krz follows the one it
// read, never more readable than the station's PMAS; where none stood, the
// new one is for its owner alone.
TEST(KrzdataPermissions, TheHandoverWrittenKeepsTheReplacedOnesModeNeverWiderThanPmas) {
  struct Case {
    const char* what;
    mode_t replaced;  // 0: there is none
    mode_t patients;
    mode_t written;
  } cases[] = {
      {"a hand-over 0640 on a station shared through its group", 0640, 0660, 0640},
      {"a hand-over 0644 on a station kept 0600", 0644, 0600, 0600},
      {"no hand-over on a station shared through its group", 0, 0660, 0600},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path station = dir / "s";
    generate(station, 4, 5);
    const fs::path handover = station / "qzcommon.$$$";
    const std::string json = krzdata({"handover", "show", handover.string()}).out;
    const gid_t group = ::geteuid() == 0 ? ::getegid() + 4242 : ::getegid();
    ASSERT_TRUE(share(station, c.patients, group)) << c.what;
    if (c.replaced == 0) {
      fs::remove(handover);
    } else {
      ASSERT_EQ(::chmod(handover.c_str(), c.replaced), 0) << c.what;
    }
    ToolResult result;
    {
      const ScopedUmask mask(000);
      result = krzdata({"handover", "write", handover.string()}, json);
    }
    ASSERT_EQ(result.status, 0) << c.what << result.err;
    EXPECT_EQ(status_of(handover).st_mode & 07777, c.written) << c.what;
    EXPECT_EQ(status_of(handover).st_gid, c.replaced == 0 ? ::getegid() : group) << c.what;
  }
}

}  // namespace
}  // namespace krz::testing
