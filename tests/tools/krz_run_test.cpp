// A generated station through a real full purge by krz: krzdata reads what
// krz wrote, and check finds the station sound before and after.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "krz_station.hpp"

namespace krz::testing {
namespace {

TEST(KrzdataWithKrz, StationIsSoundAfterAFullPurgeAndItsFilesDump) {
  TempDir dir;
  const fs::path station = dir / "station";
  const fs::path programs = dir / "programs";
  fs::create_directories(programs);
  write_stand_in(programs, "ZAMENU", dir / "started");
  write_stand_in(programs, "ZAFAIL", dir / "started");
  // The last full purge lies far back, so this run is a full purge.
  generate(station, 60, 3, {"--program-dir", programs.string() + "/"});
  ASSERT_EQ(krzdata({"check", station.string()}).status, 0);
  const std::string old_transactions = read_bytes(station / "TRANSREC");

  const ToolResult run =
      run_program(KRZ_BINARY, {}, "", {"QZSTR=" + station.string() + "/", "QZCNUM"});
  ASSERT_EQ(read_bytes(dir / "started"), "ZAMENU\n") << run.out << run.err;
  ASSERT_NE(read_bytes(station / "TRANSREC"), old_transactions);

  const ToolResult check = krzdata({"check", station.string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find(" 0 unreachable: sound"), std::string::npos) << check.out;

  // The files krz wrote, in the dump form.
  const ToolResult status = krzdata({"dump", (station / "IFKRZ").string()});
  EXPECT_EQ(status.out, "{\"values\":[{\"s\":\"120192\"},{\"i\":30}]}\n");
  const auto billing = lines_of(krzdata({"dump", (station / "BILLING").string()}).out);
  ASSERT_FALSE(billing.empty());
  const auto first_entry = nlohmann::json::parse(billing[0]);
  EXPECT_EQ(first_entry["record"], 1);
  EXPECT_TRUE(first_entry["values"][0].contains("b"));
  const ToolResult transactions = krzdata({"dump", (station / "TRANSREC").string()});
  ASSERT_EQ(transactions.status, 0) << transactions.err;
  for (const std::string& line : lines_of(transactions.out)) {
    EXPECT_EQ(nlohmann::json::parse(line)["values"].size(), 7u) << line;
  }
  // And the hand-over file that krz left for ZAMENU.
  const ToolResult handover = krzdata({"handover", "show", (station / "qzcommon.$$$").string()});
  EXPECT_EQ(nlohmann::json::parse(handover.out)["slots"][0]["s"], "120192");
}

std::size_t lines_with(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(text)) count += line.find(part) != std::string::npos;
  return count;
}

// A station worn as years of the suite's other programs leave one: check
// gives notices and no defect, repair leaves it alone, and krz purges it.
TEST(KrzdataWithKrz, WornStationGivesNoticesAndPurges) {
  TempDir dir;
  const KrzStation worn(dir.path(), 200, 5,
                        {"--stray-marks", "30", "--other-selectors", "30", "--wrong-tails", "30"});
  const fs::path& station = worn.dir();
  const ToolResult check = krzdata({"check", station.string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_GT(lines_with(check.out,
                       "lies off the chain; the next full purge starts at the dates "
                       "mark and empties it"),
            5u)
      << check.out;
  EXPECT_GT(lines_with(check.out, "of the chain, whose link there is"), 5u) << check.out;
  EXPECT_GT(lines_with(check.out, "the next full purge writes the right one"), 5u) << check.out;
  EXPECT_EQ(lines_with(check.out, "notice: "), lines_with(after_station_heading(check.out), "") - 1)
      << check.out;

  const ToolResult repair = krzdata({"repair", station.string()});
  EXPECT_EQ(repair.status, 0) << repair.out;
  EXPECT_FALSE(fs::exists(station / "krzdata-backup")) << repair.err;

  ASSERT_EQ(worn.run(), "ZAMENU\n") << worn.last_run().out << worn.last_run().err;
  const ToolResult after = krzdata({"check", station.string()});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(lines_with(after.out, "notice: "), 0u) << after.out;
}

}  // namespace
}  // namespace krz::testing
