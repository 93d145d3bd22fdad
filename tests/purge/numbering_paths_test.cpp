// The numbering in integers against the numbering by the statements, which
// defines it: the same station purged both ways must leave every file, the
// screen, the hand-over, the purge log's totals and any error alike. The
// stations cross where the integers' way hands a record to the statements:
// links of another text, marks on and off the chain, chains kept whole, and
// numbers at the six-digit limit.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "purge/chain_numbering.hpp"
#include "same_files.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

struct NumberedRun {
  RunResult result;
  Snapshot files;
  std::vector<json> log;
};

// What the purge log's lines say of the run: its mode, totals, error and
// next program (not its clock, nor the station's directories).
std::vector<json> logged_totals(const Station& station) {
  std::vector<json> lines;
  std::ifstream in(station.status_dir() / "KRZLOG");
  for (std::string text; std::getline(in, text);) {
    const json line = json::parse(text);
    json said;
    for (const char* field : {"mode", "totals", "error", "next"}) said[field] = line.at(field);
    lines.push_back(std::move(said));
  }
  return lines;
}

using StationBuilder = std::function<void(Station&)>;

NumberedRun purge_numbered(const StationBuilder& build, std::int32_t highest, bool by_statements) {
  Station station;
  build(station);
  station.write_handover();
  std::optional<ChainNumbering::StatementsOnly> statements_only;
  if (by_statements) statements_only.emplace();
  RunResult result = station.run_in_process([highest](PurgeRun& run) {
    if (highest > 0) run.set_highest_link_number(highest);
  });
  return {std::move(result), relative_snapshot(station), logged_totals(station)};
}

// Purges the station both ways and compares what each left; gives the
// statements' run for the caller's own expectations.
NumberedRun expect_same_purge(const StationBuilder& build, std::int32_t highest = 0) {
  NumberedRun fast = purge_numbered(build, highest, false);
  NumberedRun statements = purge_numbered(build, highest, true);
  EXPECT_EQ(fast.result.status, statements.result.status);
  EXPECT_EQ(fast.result.started, statements.result.started);
  EXPECT_EQ(fast.result.screen, statements.result.screen);
  EXPECT_EQ(fast.result.error_output, statements.result.error_output);
  EXPECT_EQ(fast.result.received != nullptr, statements.result.received != nullptr);
  if (fast.result.received && statements.result.received) {
    PurgeCommonArea& f = *fast.result.received;
    PurgeCommonArea& s = *statements.result.received;
    EXPECT_EQ(f.error_line(), s.error_line());
    EXPECT_EQ(f.error_text().view(), s.error_text().view());
    EXPECT_EQ(f.error_detail_1().view(), s.error_detail_1().view());
    EXPECT_EQ(f.error_detail_2().view(), s.error_detail_2().view());
  }
  expect_same_files(fast.files, statements.files);
  EXPECT_EQ(fast.log, statements.log);
  return statements;
}

StationBuilder interleaved(InterleavedPlan plan) {
  return [plan](Station& station) { write_interleaved_station(station, plan); };
}

StationBuilder patients_and_chains(std::vector<Patient> patients, std::vector<Transaction> first,
                                   std::vector<Transaction> second) {
  return [=](Station& station) {
    station.write_status("010192", 7);
    station.write_patients(patients);
    station.write_transactions(first, second);
  };
}

// Chains over both files, every mark mode, marks before and after each
// other and anywhere on the chain, deleted and chainless patients.
TEST(NumberingPaths, InterleavedStationsAlike) {
  for (const bool marks_anywhere : {false, true}) {
    for (const unsigned seed : {1u, 7u, 12345u, 99991u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (marks_anywhere ? ", marks anywhere" : ""));
      expect_same_purge(interleaved({40, 260, seed, marks_anywhere}));
    }
  }
}

// Links of another text than their place's plain one (other selectors, a
// number read by its value), marks that name such a link, a mark off the
// patient's chain (the chain kept whole), and a mark on another patient's.
TEST(NumberingPaths, OddLinksAndMarksAlike) {
  const std::vector<Transaction> first = {{"A1", "X000002"}, {"A2", "0000003"}, {"A3", "END"},
                                          {"B1", "1000001"}, {"B3", "0000006"}, {"B4", "END"},
                                          {"C1", "0000008"}, {"C2", "END"}};
  const std::vector<Transaction> second = {{"B2", "0000005"}, {"D1", "1000003"}, {"D2", "END"}};
  const std::vector<std::vector<Patient>> cases = {
      // an odd selector in the middle, the master mark on the odd link, met
      // after the start or the start itself
      {patient('2', "0000001", "1000003", "X000002", "0000001"),
       patient('2', "0000004", "0000006", "1000001", "0000005")},
      {patient('2', "0000001", "0000003", "X000002", "0000000"),
       patient('2', "0000004", "0000006", "1000001", "0000005")},
      // marks met across the files, the DATES mark following in mode 1
      {patient('1', "0000004", "0000006", "0000004", "0000006"),
       patient('2', "0000007", "0000008", "0000008", "0000007")},
      // a mark off the chain keeps it whole; a mark on another patient's chain
      {patient('2', "0000001", "0000003", "0000002", "1000003"),
       patient('2', "0000004", "0000006", "0000008", "0000000"),
       patient('2', "0000002", "0000003", "0000002", "0000000")},
      // an odd selector at the head and in the marks
      {patient('2', "Y000002", "1000003", "Y000002", "1000003"),
       patient('0', "0000004", "0000006", "0000000", "0000000")},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    expect_same_purge(patients_and_chains(cases[c], first, second));
  }
}

// The highest number a link may hold set around what the station needs: the
// numbers fit exactly, or run out at a chain's head or at a successor, in
// either file, which stops the run before anything is written.
TEST(NumberingPaths, NumbersAtTheLimitAlike) {
  const std::vector<Transaction> first = {
      {"A1", "0000002"}, {"A2", "1000001"}, {"A3", "END"}, {"C1", "END"}};
  const std::vector<Transaction> second = {{"B1", "0000003"}, {"D1", "1000003"}, {"D2", "END"}};
  const StationBuilder station =
      patients_and_chains({patient('2', "0000001", "0000003", "0000001", "0000000"),
                           patient('2', "0000004", "0000004", "0000000", "0000000"),
                           patient('2', "1000002", "1000003", "1000003", "1000002")},
                          first, second);
  bool refused = false, finished = false;
  for (const std::int32_t highest : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("highest " + std::to_string(highest));
    const NumberedRun run = expect_same_purge(station, highest);
    (run.result.started == "ZAMENU" ? finished : refused) = true;
  }
  // The limits cross from refusal to a finished purge.
  EXPECT_TRUE(refused);
  EXPECT_TRUE(finished);
  for (const unsigned seed : {3u, 8u}) {
    for (const std::int32_t highest : {30, 43, 44, 45, 60}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", highest " + std::to_string(highest));
      expect_same_purge(interleaved({30, 240, seed, true}), highest);
    }
  }
}

}  // namespace
}  // namespace krz::testing
