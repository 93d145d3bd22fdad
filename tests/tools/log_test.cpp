// krzdata log: the purge log that krz runs left, as a table newest last or as
// its lines; a damaged line is shown as such and an absent log is no error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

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
  ASSERT_EQ(rows.size(), 6u) << table.out;
  const std::string prefix = station.string() + "/";
  EXPECT_EQ(rows[0], "station: data, transactions, status " + prefix);
  EXPECT_EQ(rows[1].rfind("started", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("1992-11-30 08:00:00  quick   ZAMENU", 0), 0u) << rows[2];
  const json full = json::parse(run_lines[0]);
  const json& totals = full["totals"];
  // Both transaction files together; --json keeps each.
  const std::string transactions = std::to_string(totals["transrec_records_before"].get<int>() +
                                                  totals["transrc2_records_before"].get<int>()) +
                                   " -> " +
                                   std::to_string(totals["transrec_records_after"].get<int>() +
                                                  totals["transrc2_records_after"].get<int>());
  EXPECT_NE(rows[3].find("  full    ZAMENU  "), std::string::npos) << rows[3];
  EXPECT_NE(rows[3].find("  " + transactions + "  "), std::string::npos) << rows[3];
  EXPECT_NE(rows[4].find("  quick   ZAMENU  "), std::string::npos) << rows[4];
  EXPECT_EQ(rows[5], "KRZLOG line 3: damaged: {\"started_at\":\"1992-12-");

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
      patched(good, {{"directories", {{"data", 1}}}}),
      patched(good, {{"directories", "/tmp/s/"}}),
  };
  for (const std::string& line : wrong) {
    write_bytes(dir / "KRZLOG", good + "\n" + line + "\n");
    const ToolResult table = krzdata({"log", dir.path().string()});
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = lines_of(table.out);
    ASSERT_EQ(rows.size(), 4u) << table.out;
    EXPECT_EQ(rows[2].find("damaged"), std::string::npos) << rows[2];
    EXPECT_EQ(rows[3].rfind("KRZLOG line 2: damaged: ", 0), 0u) << line;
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
  ASSERT_EQ(rows.size(), 5u) << table.out;
  // The error on a line of its own under its run.
  EXPECT_EQ(rows[3].rfind("  error: DC at line 177, record 2: DC: \\x1B]2;X\\x07", 0), 0u)
      << rows[3];
  EXPECT_EQ(rows[4], "KRZLOG line 2: damaged: \\x1B[2J\\x9B");
}

TEST(KrzdataLog, AbsentLogIsNoErrorButAMissingDirectoryIs) {
  TempDir dir;
  const ToolResult table = krzdata({"log", dir.path().string()});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("no purge has been logged"), std::string::npos) << table.out;
  const ToolResult as_json = krzdata({"log", dir.path().string(), "--json"});
  EXPECT_EQ(as_json.status, 0);
  EXPECT_EQ(as_json.out, "");
  EXPECT_NE(as_json.err.find("no purge has been logged"), std::string::npos) << as_json.err;
  // A missing directory is an operational error, as for every command.
  EXPECT_EQ(krzdata({"log", (dir / "nowhere").string()}).status, 2);
}

// An administrator's terminal: every line of the table fits 100 columns, a
// long error is wrapped under its run with nothing of it lost, and a run
// that purged another station's directories says which.
TEST(KrzdataLog, TableFitsAHundredColumnsWithTheErrorWrappedWhole) {
  TempDir dir;
  const std::string good = lines_of(read_bytes(station_with_two_purges(dir) / "KRZLOG"))[0];
  std::string text = "DC: patient 1234567 (PMAS record 1234568):";
  for (int word = 0; word < 40; ++word) text += " word" + std::to_string(word);
  text += " " + std::string(130, 'x');  // longer than a line: cut, not lost
  const json error = {{"code", "DC"}, {"text", text}, {"line", 96}, {"record", "1234568"}};
  json big;
  for (const char* name :
       {"patients_visited", "patients_cleared", "patients_kept", "transrec_records_before",
        "transrec_records_after", "transrc2_records_before", "transrc2_records_after"}) {
    big[name] = 9999999;
  }
  const json elsewhere = {{"status", "/srv/practice/original-station/"},
                          {"data", "/srv/practice/original-station/"},
                          {"trans", "/srv/practice/original-station/transactions/"},
                          {"programs", "/opt/suite/"}};
  write_bytes(dir / "KRZLOG", patched(good, {{"next", "ZAFAIL"},
                                             {"error", error},
                                             {"totals", big},
                                             {"wall_seconds", 12345.678},
                                             {"directories", elsewhere}}) +
                                  "\n" + good + "\n");
  const ToolResult table = krzdata({"log", dir.path().string()});
  ASSERT_EQ(table.status, 0) << table.err;
  const auto rows = lines_of(table.out);
  for (const std::string& row : rows) EXPECT_LE(row.size(), 100u) << row;
  ASSERT_GE(rows.size(), 6u) << table.out;
  EXPECT_NE(rows[2].find("ZAFAIL"), std::string::npos) << rows[2];
  EXPECT_NE(rows[2].find("19999998 -> 19999998"), std::string::npos) << rows[2];
  std::string wrapped;
  std::size_t row = 3;
  for (; row < rows.size() && rows[row].rfind("  purged: ", 0) != 0; ++row) {
    const std::string part = rows[row].substr(9);  // after "  error: " or its indent
    const bool cut_word = !wrapped.empty() && wrapped.back() == 'x' && part.front() == 'x';
    wrapped += (wrapped.empty() || cut_word ? "" : " ") + part;
  }
  EXPECT_EQ(wrapped, "DC at line 96, record 1234568: " + text);
  ASSERT_LT(row, rows.size()) << table.out;
  EXPECT_EQ(rows[row], "  purged: data /srv/practice/original-station/, transactions");
  EXPECT_EQ(rows[row + 1],
            "          /srv/practice/original-station/transactions/, status "
            "/srv/practice/original-station/");
  // --json keeps every field of the line as it stands.
  const ToolResult as_json = krzdata({"log", dir.path().string(), "--json"});
  EXPECT_EQ(json::parse(lines_of(as_json.out)[0])["error"]["text"], text);
}

// For a script: --last prints the last run alone and its status tells how it
// ended.
TEST(KrzdataLog, LastTellsTheLastRunsOutcomeByItsStatus) {
  TempDir dir;
  const std::string good = lines_of(read_bytes(station_with_two_purges(dir) / "KRZLOG"))[0];
  const json error = {{"code", "DC"}, {"text", "patient 3: no END"}, {"line", 96}, {"record", "4"}};
  const std::string failed = patched(good, {{"next", "ZAFAIL"}, {"error", error}});
  // A merge patch's null removes a member: the mode is set apart.
  json refused_line = json::parse(failed);
  refused_line["mode"] = nullptr;
  const std::string refused = refused_line.dump();
  struct Case {
    const char* what;
    std::optional<std::string> log;  // none: no KRZLOG
    int status;
  };
  const Case cases[] = {
      {"ZAMENU", failed + "\n" + good + "\n", 0},
      {"failed", good + "\n" + failed + "\n", 1},
      {"refused before its mode", good + "\n" + refused + "\n", 1},
      {"no log", std::nullopt, 2},
      {"empty log", "", 2},
      {"damaged last line", good + "\n{\"started_at\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "KRZLOG");
    if (c.log) write_bytes(dir / "KRZLOG", *c.log);
    const ToolResult last = krzdata({"log", dir.path().string(), "--last"});
    EXPECT_EQ(last.status, c.status) << last.out << last.err;
    EXPECT_LE(lines_of(last.out).size(), 1u) << last.out;
    if (c.status == 1) {
      EXPECT_NE(last.out.find("ZAFAIL"), std::string::npos) << last.out;
      EXPECT_NE(last.out.find("patient 3: no END"), std::string::npos) << last.out;
    }
    if (c.status == 0) {
      EXPECT_NE(last.out.find("ZAMENU"), std::string::npos) << last.out;
    }
    const ToolResult as_json = krzdata({"log", dir.path().string(), "--last", "--json"});
    EXPECT_EQ(as_json.status, c.status);
    if (c.status != 2) {
      EXPECT_EQ(as_json.out, lines_of(*c.log).back() + "\n");
    }
  }
  EXPECT_EQ(krzdata({"log", (dir / "nowhere").string(), "--last"}).status, 2);
}

}  // namespace
}  // namespace krz::testing
