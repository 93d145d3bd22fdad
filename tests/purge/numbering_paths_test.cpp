// The numbering in integers, and the visit of a patient on its records'
// slots, against the statements, which define both: the same station purged
// each way must leave every file, the screen, the hand-over, the purge log's
// totals and any error alike. The stations cross where the integers' way
// hands a record to the statements (links of another text, marks on and off
// the chain, chains kept whole, numbers at the six-digit limit) and where the
// visit on the slots does (records that do not hold exactly their layout,
// texts too short for a link).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "purge/chain_numbering.hpp"
#include "purge/first_pass.hpp"
#include "runtime/channels.hpp"
#include "same_files.hpp"
#include "station.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

struct NumberedRun {
  RunResult result;
  Snapshot files;
  std::vector<json> log;
  long calls = 0;    // of the cut's entry
  std::string root;  // the station's directory, which an error's text may name
};

// A text of the run with the station's directory named alike for every run.
std::string as_of_any_station(std::string_view text, const std::string& root) {
  std::string alike(text);
  for (std::size_t at = alike.find(root); at != std::string::npos; at = alike.find(root, at + 1)) {
    alike.replace(at, root.size(), "STATION");
  }
  return alike;
}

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

// The patients visited on their slots and numbered in integers; visited by
// the statements and numbered in integers; or by the statements alone.
enum class Way { kSlots, kVariables, kStatements };

// The at-th call of `entry` on the station's file `file` made to fail with
// `error`, until the next program starts; at 0 fails nothing.
struct Fault {
  const char* file = "";
  SystemCall entry = SystemCall::pread;
  long at = 0;
  int error = EIO;
};

NumberedRun purge_numbered(const StationBuilder& build, std::int32_t highest, Way way,
                           Fault fault = {}) {
  Station station;
  build(station);
  station.write_handover();
  station.cache_blocks = 2;  // write-outs in the middle of the pass, every way alike
  std::optional<FirstPass::StatementsOnly> visits_by_statements;
  std::optional<ChainNumbering::StatementsOnly> numbers_by_statements;
  if (way != Way::kSlots) visits_by_statements.emplace();
  if (way == Way::kStatements) numbers_by_statements.emplace();
  long calls = 0;
  const std::string file = std::string("/") + fault.file;
  CountingSystemCalls seam([&](const SeamCall& call) {
    if (call.entry != fault.entry || !call.path.ends_with(file)) return 0;
    return ++calls == fault.at ? fault.error : 0;
  });
  station.on_program_start = [&seam] { seam.stop(); };
  RunResult result = station.run_in_process([highest](PurgeRun& run) {
    if (highest > 0) run.set_highest_link_number(highest);
  });
  station.on_program_start = nullptr;
  return {std::move(result), relative_snapshot(station), logged_totals(station), calls,
          station.root().string()};
}

void expect_same_run(NumberedRun& fast, NumberedRun& statements) {
  const auto f_text = [&](std::string_view text) { return as_of_any_station(text, fast.root); };
  const auto s_text = [&](std::string_view text) {
    return as_of_any_station(text, statements.root);
  };
  EXPECT_EQ(fast.result.status, statements.result.status);
  EXPECT_EQ(fast.result.started, statements.result.started);
  EXPECT_EQ(f_text(fast.result.screen), s_text(statements.result.screen));
  EXPECT_EQ(f_text(fast.result.error_output), s_text(statements.result.error_output));
  EXPECT_EQ(fast.result.received != nullptr, statements.result.received != nullptr);
  if (fast.result.received && statements.result.received) {
    PurgeCommonArea& f = *fast.result.received;
    PurgeCommonArea& s = *statements.result.received;
    EXPECT_EQ(f.error_line(), s.error_line());
    EXPECT_EQ(f_text(f.error_text().view()), s_text(s.error_text().view()));
    EXPECT_EQ(f_text(f.error_detail_1().view()), s_text(s.error_detail_1().view()));
    EXPECT_EQ(f_text(f.error_detail_2().view()), s_text(s.error_detail_2().view()));
  }
  expect_same_files(fast.files, statements.files);
  ASSERT_EQ(fast.log.size(), statements.log.size());
  for (std::size_t line = 0; line < fast.log.size(); ++line) {
    EXPECT_EQ(f_text(fast.log[line].dump()), s_text(statements.log[line].dump()));
  }
}

// Purges the station each way and compares what each left with what the
// statements left; gives the statements' run for the caller's own
// expectations.
NumberedRun expect_same_purge(const StationBuilder& build, std::int32_t highest = 0,
                              Fault fault = {}) {
  NumberedRun statements = purge_numbered(build, highest, Way::kStatements, fault);
  for (const Way way : {Way::kSlots, Way::kVariables}) {
    SCOPED_TRACE(way == Way::kSlots ? "on the slots" : "by the program's variables");
    NumberedRun fast = purge_numbered(build, highest, way, fault);
    expect_same_run(fast, statements);
  }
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

// A read of PMAS or DATES, or a write-out of POINTER, failing in the middle
// of the pass: the same error, line and record in progress, and the same
// files, every way. The station is large enough that POINTER's buffer
// writes out before the pass ends.
TEST(NumberingPaths, FailuresInThePassAlike) {
  const StationBuilder station = interleaved({3000, 12000, 21, true});
  std::set<std::int16_t> lines;
  const std::vector<Fault> kinds = {{"PMAS", SystemCall::pread, 0, EIO},
                                    {"DATES", SystemCall::pread, 0, EIO},
                                    {"POINTER", SystemCall::pwrite, 0, ENOSPC}};
  for (Fault fault : kinds) {
    const long total = purge_numbered(station, 0, Way::kSlots, fault).calls;
    ASSERT_GT(total, 1) << fault.file;
    for (fault.at = 1; fault.at <= total; fault.at += std::max(1L, total / 6)) {
      SCOPED_TRACE(std::string(fault.file) + " " + std::string(name_of(fault.entry)) + " " +
                   std::to_string(fault.at) + " of " + std::to_string(total));
      const NumberedRun run = expect_same_purge(station, 0, fault);
      if (run.result.received) lines.insert(run.result.received->error_line());
    }
  }
  // Failures met by the pass's reads (183, 189) and by its POINTER lines
  // (190 for a cleared patient, 245 for a kept one).
  EXPECT_TRUE(lines.contains(183) || lines.contains(189)) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines.contains(190) || lines.contains(245)) << ::testing::PrintToString(lines);
}

// The numbering's new links spell what a link to the place spells, for
// every number a link holds, in either file.
TEST(NumberingPaths, NewLinksSpellTheLinksToTheirPlaces) {
  for (const int file : {0, 1}) {
    for (std::int32_t number = 0; number <= catalogue::kHighestLinkNumber; ++number) {
      if (NewLink(file, number).view() != Link::to({file, number}).text().view()) {
        ADD_FAILURE() << "file " << file << ", number " << number;
        return;
      }
    }
  }
}

// One change to the station after the fixture wrote it: a record rewritten
// on its channel.
using Odd = std::function<void(Station&)>;

constexpr int kPmasChannel = 1, kDatesChannel = 2;

Odd rewritten(const char* file, int length, int record, std::string layout,
              std::function<std::string(const Station&)> text) {
  return [=](Station& station) {
    const std::string old_text = text(station);
    Channels channels;
    const int channel = length == 210 ? kPmasChannel : kDatesChannel;
    channels.open(make_temp((station.data_dir() / file).string()), length, channel);
    if (layout == "s") {
      channels.write_record(channel, record, "s", {make_temp(old_text)});
    } else if (layout == "ss") {
      channels.write_record(channel, record, "ss", {make_temp(old_text), make_temp("more")});
    } else if (layout == "siii") {
      channels.write_record(
          channel, record, "siii",
          {make_temp(old_text), std::int16_t{4}, std::int16_t{-5}, std::int16_t{6}});
    } else {
      channels.write_record(channel, record, "siiis",
                            {make_temp(old_text), std::int16_t{1}, std::int16_t{2}, std::int16_t{3},
                             make_temp("more")});
    }
    channels.close(channel);
  };
}

// The patient's PMAS text cut or padded to `length` characters, or with a
// value after it.
Odd patient_text_of(int patient, std::size_t length, const char* layout = "s") {
  return rewritten("PMAS", 210, patient + 1, layout, [=](const Station& station) {
    std::string text = station.patient_text(patient);
    // A deleted patient's "*" stays as it is.
    if (text.size() > 1) text.resize(length, 'p');
    return text;
  });
}

Odd dates_text_of(int patient, std::size_t length, const char* layout = "siii") {
  return rewritten("DATES", 150, patient, layout, [=](const Station& station) {
    std::string text = station.dates_text(patient);
    text.resize(length, 'd');
    return text;
  });
}

// A byte of the zero fill at the end of a record's slot set.
Odd fill_byte(const char* file, int record, int length) {
  return [=](Station& station) {
    std::fstream out(station.data_dir() / file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(record) * length - 1);
    out.put('\x01');
  };
}

// PMAS's next free record (header value 3) as the text gives it: the
// visits' loop counts to the limit it leaves.
Odd next_free_patient(const char* text) {
  return [=](Station& station) {
    Channels channels;
    channels.open(make_temp((station.data_dir() / "PMAS").string()), 210, kPmasChannel);
    std::int16_t i1 = 0, i2 = 0;
    Decimal d[14];
    channels.read_record(kPmasChannel, 1, catalogue::kHeaderLayout,
                         {i1, i2, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10],
                          d[11], d[12], d[13]});
    d[0] = text_to_decimal(std::string_view(text));
    channels.write_record(kPmasChannel, 1, catalogue::kHeaderLayout,
                          {i1, i2, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9],
                           d[10], d[11], d[12], d[13]});
    channels.close(kPmasChannel);
  };
}

StationBuilder with_odds(InterleavedPlan plan, std::vector<Odd> odds) {
  return [=](Station& station) {
    write_interleaved_station(station, plan);
    for (const Odd& odd : odds) odd(station);
  };
}

// Records the visit on the slots leaves to the statements, between patients
// it visits itself: texts around and short of the links and marks, values
// after the texts, zero fills that are not zero; and links holding a quote,
// which POINTER's line doubles.
TEST(NumberingPaths, OddRecordsAlike) {
  const InterleavedPlan plan{36, 220, 5, true};
  std::vector<Odd> pmas_lengths, dates_lengths, values, fills;
  for (int p = 1; p <= 36; p += 2) {
    static constexpr std::size_t kPmasLengths[] = {193, 194, 195, 199, 205, 194, 196, 201};
    static constexpr std::size_t kDatesLengths[] = {121, 122, 125, 127, 128, 136};
    pmas_lengths.push_back(patient_text_of(p, kPmasLengths[p % 8]));
    dates_lengths.push_back(dates_text_of(p, kDatesLengths[p % 6]));
  }
  for (int p = 2; p <= 36; p += 5) {
    values.push_back(patient_text_of(p, 200, "ss"));
    values.push_back(dates_text_of(p + 1, 130, "siiis"));
    fills.push_back(fill_byte("PMAS", p + 1, 210));
    fills.push_back(fill_byte("DATES", p + 2, 150));
  }
  const std::vector<std::pair<const char*, std::vector<Odd>>> cases = {
      {"PMAS's next free record not a whole number", {next_free_patient("38.5")}},

      {"PMAS texts of many lengths", pmas_lengths},
      {"DATES texts of many lengths", dates_lengths},
      {"values after the texts", values},
      {"zero fills not zero", fills},
  };
  for (const auto& [name, odds] : cases) {
    SCOPED_TRACE(name);
    const NumberedRun run = expect_same_purge(with_odds(plan, odds));
    EXPECT_EQ(run.result.started, "ZAMENU")
        << (run.result.received ? std::string(run.result.received->error_text().view()) : "");
  }
  // A link whose selector is a quote, the PMAS mark on it: the mark moves
  // to the new link with that selector.
  const std::vector<Transaction> first = {{"A1", "\"000002"}, {"A2", "END"}, {"B1", "END"}};
  const std::vector<Transaction> second = {{"C1", "END"}, {"C2", "0000002"}};
  const std::vector<std::vector<Patient>> quoted = {
      {patient('2', "0000001", "0000002", "\"000002", "0000001"),
       patient('2', "0000003", "0000003", "0000000", "\"\"\"\"\"\"\"")},
      {patient('1', "0000001", "0000002", "0000000", "00\"0001"),
       patient('7', "0000003", "0000003", "0000000", "0000000")},
  };
  for (std::size_t c = 0; c < quoted.size(); ++c) {
    SCOPED_TRACE("quoted marks, case " + std::to_string(c));
    const NumberedRun run = expect_same_purge(patients_and_chains(quoted[c], first, second));
    EXPECT_EQ(run.result.started, "ZAMENU");
    // The moved mark with its quote reached PMAS through POINTER.
    if (c == 0) {
      EXPECT_NE(run.files.at("data/PMAS").find("\"000001"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace krz::testing
