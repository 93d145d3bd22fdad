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

}  // namespace
}  // namespace krz::testing
