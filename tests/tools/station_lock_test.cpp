// krzdata and the station lock krz holds while it runs: a command that
// changes a station refuses and changes nothing; dump and check go on, and
// say that they may be looking at a purge in progress.
#include <gtest/gtest.h>

#include <map>

#include "purgefiles/journal.hpp"
#include "purgefiles/station_lock.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// Every file of a directory tree with its bytes.
std::map<fs::path, std::string> snapshot(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path()] = read_bytes(entry.path());
  }
  return files;
}

TEST(KrzdataStationLock, CommandsThatChangeAStationRefuseWhileKrzHoldsTheLock) {
  TempDir dir;
  const fs::path s = dir / "s";
  generate(s, 8);
  const std::string pmas = (s / "PMAS").string();
  const std::string handover = (s / "qzcommon.$$$").string();
  const std::string pmas_lines = krzdata({"dump", pmas}).out;
  const std::string handover_json = krzdata({"handover", "show", handover}).out;
  StationLock lock;  // as krz takes it
  lock.acquire(s.string() + "/");
  const auto before = snapshot(s);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"load", pmas}, pmas_lines},
      {{"generate", s.string(), "--patients", "3", "--force"}, ""},
      {{"handover", "write", handover}, handover_json},
      {{"repair", s.string()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolResult r = krzdata(c.args, c.input);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("station in use"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(s), before);
  }
  lock.release();
  EXPECT_EQ(krzdata({"load", pmas}, pmas_lines).status, 0);
}

TEST(KrzdataStationLock, DumpAndCheckSayWhenAPurgeMayBeInProgress) {
  TempDir dir;
  const fs::path s = dir / "s";
  generate(s, 8);
  {
    StationLock lock;
    lock.acquire(s.string() + "/");
    const ToolResult dump = krzdata({"dump", (s / "DATES").string()});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.err.find("krz is running on"), std::string::npos) << dump.err;
    const ToolResult check = krzdata({"check", s.string()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(lines_of(after_station_heading(check.out)).front().rfind("krz is running on", 0), 0u)
        << check.out;
  }
  const ToolResult quiet = krzdata({"dump", (s / "DATES").string()});
  EXPECT_EQ(quiet.err, "");
  write_bytes(s / PurgeJournal::kFileName, journal_text(PurgeJournal{}));
  const ToolResult journal = krzdata({"dump", (s / "DATES").string()});
  EXPECT_NE(journal.err.find("a full purge was interrupted"), std::string::npos) << journal.err;
}

}  // namespace
}  // namespace krz::testing
