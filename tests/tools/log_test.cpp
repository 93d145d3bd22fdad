// krzdata log: the purge log that krz runs left, as a table newest last or as
// its lines; a damaged line is shown as such and an absent log is no error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_run.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

// A generated station whose stand-in ZAMENU leaves the hand-over file in
// place, so krz can run on it again.
fs::path station_with_two_purges(const TempDir& dir) {
  const fs::path station = dir / "station";
  const fs::path programs = dir / "programs";
  fs::create_directories(programs);
  for (const char* name : {"ZAMENU", "ZAFAIL"}) {
    write_bytes(programs / name, "#!/bin/sh\n");
    fs::permissions(programs / name, fs::perms::owner_all);
  }
  generate(station, 20, 5, {"--program-dir", programs.string() + "/"});
  // The first run is a full purge; it records today's date, so the second is quick.
  for (int run = 0; run < 2; ++run) {
    const ToolResult r =
        run_program(KRZ_BINARY, {}, "", {"QZSTR=" + station.string() + "/", "QZCNUM"});
    if (r.status != 0) throw std::runtime_error("krz failed: " + r.err);
  }
  return station;
}

TEST(KrzdataLog, ShowsEveryRunNewestLastAndADamagedLineAsSuch) {
  TempDir dir;
  const fs::path station = station_with_two_purges(dir);
  const std::string runs = read_bytes(station / "KRZLOG");
  const auto run_lines = lines_of(runs);
  ASSERT_EQ(run_lines.size(), 2u) << runs;
  // An older run in the rotated log, and a line cut short after the two runs.
  json older = json::parse(run_lines[1]);
  older["started_at"] = "1992-11-30T08:00:00+01:00";
  write_bytes(station / "KRZLOG.1", older.dump() + "\n");
  write_bytes(station / "KRZLOG", runs + "{\"started_at\":\"1992-12-\n");

  const ToolResult table = krzdata({"log", station.string()});
  ASSERT_EQ(table.status, 0) << table.err;
  const auto rows = lines_of(table.out);
  ASSERT_EQ(rows.size(), 5u) << table.out;
  EXPECT_EQ(rows[0].rfind("started", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("1992-11-30T08:00:00+01:00  quick   ZAMENU", 0), 0u) << rows[1];
  const json full = json::parse(run_lines[0]);
  const json& totals = full["totals"];
  const std::string transrec = std::to_string(totals["transrec_records_before"].get<int>()) +
                               " -> " + std::to_string(totals["transrec_records_after"].get<int>());
  EXPECT_NE(rows[2].find("  full    ZAMENU  "), std::string::npos) << rows[2];
  EXPECT_NE(rows[2].find("  " + transrec + "  "), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("  quick   ZAMENU  "), std::string::npos) << rows[3];
  EXPECT_EQ(rows[4], "KRZLOG line 3: damaged: {\"started_at\":\"1992-12-");

  const ToolResult as_json = krzdata({"log", station.string(), "--json"});
  ASSERT_EQ(as_json.status, 0) << as_json.err;
  const auto lines = lines_of(as_json.out);
  ASSERT_EQ(lines.size(), 4u) << as_json.out;
  EXPECT_EQ(lines[0], older.dump());
  EXPECT_EQ(lines[1], run_lines[0]);
  EXPECT_EQ(lines[2], run_lines[1]);
  EXPECT_EQ(
      json::parse(lines[3]),
      json::parse(R"({"damaged":{"file":"KRZLOG","line":3,"text":"{\"started_at\":\"1992-12-"}})"));
}

std::string patched(const std::string& line, const json& patch) {
  json object = json::parse(line);
  object.merge_patch(patch);
  return object.dump();
}

TEST(KrzdataLog, LineOfAnotherShapeIsDamaged) {
  TempDir dir;
  const std::string good = lines_of(read_bytes(station_with_two_purges(dir) / "KRZLOG"))[0];
  const std::string wrong[] = {
      "[1, 2]",
      R"({"started_at": "x"})",
      patched(good, {{"mode", 1}}),
      patched(good, {{"totals", {{"patients_kept", "7"}}}}),
      patched(good, {{"error", {{"code", "DC"}}}}),
  };
  for (const std::string& line : wrong) {
    write_bytes(dir / "KRZLOG", good + "\n" + line + "\n");
    const ToolResult table = krzdata({"log", dir.path().string()});
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = lines_of(table.out);
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_EQ(rows[1].find("damaged"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2].rfind("KRZLOG line 2: damaged: ", 0), 0u) << line;
  }
}

// A log is a file like any other: what it holds reaches the terminal
// escaped, in an error text as in a damaged line.
TEST(KrzdataLog, ControlBytesOfTheLogReachTheTableEscaped) {
  TempDir dir;
  const std::string good = lines_of(read_bytes(station_with_two_purges(dir) / "KRZLOG"))[0];
  const json error = {{"code", "DC"}, {"text", "DC: \x1b]2;X\x07"}, {"line", 177}, {"record", "2"}};
  write_bytes(dir / "KRZLOG", patched(good, {{"error", error}}) + "\n\x1b[2J\x9b\n");
  const ToolResult table = krzdata({"log", dir.path().string()});
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char c : table.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << table.out;
  const auto rows = lines_of(table.out);
  ASSERT_EQ(rows.size(), 3u) << table.out;
  EXPECT_NE(rows[1].find("DC: \\x1B]2;X\\x07"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "KRZLOG line 2: damaged: \\x1B[2J\\x9B");
}

TEST(KrzdataLog, AbsentLogIsNoErrorButAMissingDirectoryIs) {
  TempDir dir;
  const ToolResult table = krzdata({"log", dir.path().string()});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("no purge has been logged"), std::string::npos) << table.out;
  const ToolResult as_json = krzdata({"log", dir.path().string(), "--json"});
  EXPECT_EQ(as_json.status, 0);
  EXPECT_EQ(as_json.out, "");
  EXPECT_EQ(krzdata({"log", (dir / "nowhere").string()}).status, 1);
}

}  // namespace
}  // namespace krz::testing
