// The README's recipe for running krz from a scheduler, run as the README
// writes it: taken from its block "```sh scheduler" and given to sh -e with
// only STATION, PROGRAMS and the programs' directories on PATH set, as a
// cron job would.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "../tools/tool_run.hpp"

namespace krz::testing {
namespace {

std::string scheduler_recipe() {
  const std::string readme = read_bytes(KRZ_README);
  const std::string opening = "```sh scheduler\n";
  const std::size_t start = readme.find(opening);
  if (start == std::string::npos) throw std::runtime_error("README has no scheduler block");
  const std::size_t body = start + opening.size();
  const std::size_t end = readme.find("\n```\n", body);
  if (end == std::string::npos) throw std::runtime_error("the scheduler block is not closed");
  return readme.substr(body, end + 1 - body);
}

// MMDDYY of the day the days ago, as date(1) prints it.
std::string date_days_ago(int days) {
  const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 24 * 3600;
  std::tm local{};
  localtime_r(&when, &local);
  char text[8];
  std::strftime(text, sizeof text, "%m%d%y", &local);
  return text;
}

std::string directory_of(const std::string& binary) {
  return fs::path(binary).parent_path().string();
}

// A station whose last full purge was 40 days ago, without a hand-over file:
// the recipe makes today's.
fs::path station_for_the_recipe(const TempDir& dir) {
  const fs::path station = dir / "station";
  generate(station, 60, 7, {"--last-purge", date_days_ago(40), "--interval", "30"});
  for (const auto& entry : fs::directory_iterator(station)) {
    if (entry.path().filename().string().rfind("qzcommon.", 0) == 0) fs::remove(entry.path());
  }
  return station;
}

ToolResult run_recipe(const TempDir& dir, const fs::path& station) {
  write_bytes(dir / "recipe.sh", scheduler_recipe());
  const std::string path =
      directory_of(KRZ_BINARY) + ":" + directory_of(KRZDATA_BINARY) + ":/usr/bin:/bin";
  return run_program("/bin/sh", {"-e", (dir / "recipe.sh").string()}, "",
                     {"PATH=" + path, "STATION=" + station.string(),
                      "PROGRAMS=" + (dir / "programs").string(), "QZCNUM"});
}

TEST(SchedulerRecipe, PurgesTheStationWithTheScreenAwayAndExitsWithTheOutcome) {
  TempDir dir;
  const fs::path station = station_for_the_recipe(dir);
  const ToolResult run = run_recipe(dir, station);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The screen went to /dev/null: what is left is the last run's one line.
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_NE(lines[0].find("  full    ZAMENU  "), std::string::npos) << lines[0];
  const auto log = lines_of(read_bytes(station / "KRZLOG"));
  ASSERT_EQ(log.size(), 1u);
  const auto line = nlohmann::json::parse(log[0]);
  EXPECT_EQ(line["today"], date_days_ago(0));
  EXPECT_EQ(line["mode"], "full");
  EXPECT_EQ(line["directories"]["data"], station.string() + "/");
  EXPECT_EQ(krzdata({"check", station.string(), "--today", date_days_ago(0)}).status, 0);
}

// A run that fails still hands over to a program that returns 0: the recipe
// tells it by the log, and a second day's hand-over file replaces the one
// the last run left.
TEST(SchedulerRecipe, ARefusedRunEndsTheRecipeWithStatusOne) {
  TempDir dir;
  const fs::path station = station_for_the_recipe(dir);
  ASSERT_EQ(run_recipe(dir, station).status, 0);
  fs::remove(station / "DATES");
  const ToolResult run = run_recipe(dir, station);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_NE(lines[0].find("ZAFAIL"), std::string::npos) << lines[0];
  EXPECT_EQ(lines_of(read_bytes(station / "KRZLOG")).size(), 2u);
}

}  // namespace
}  // namespace krz::testing
