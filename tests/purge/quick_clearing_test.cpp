// The quick purge's visit on the records' cached slots against the
// statements alone: stations whose records cross what the quick visit takes
// (texts of every length around the links the clearing rewrites, records
// holding other values or damaged, deleted and chainless patients, every
// mark mode) give the same files, screen, status and hand-over both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "purge/quick_clearing.hpp"
#include "runtime/channels.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

constexpr int kPmas = 1, kDates = 2, kAccounts = 3;

// One change to a station after the fixture wrote it.
using Odd = std::function<void(Station&)>;

void rewrite(Station& station, const std::string& file, int channel, int length,
             const std::function<void(Channels&)>& write) {
  const std::filesystem::path dir = file == "ACCOUNTS" ? station.trans_dir() : station.data_dir();
  Channels channels;
  channels.open(make_temp((dir / file).string()), length, channel);
  write(channels);
  channels.close(channel);
}

// The patient's PMAS text cut or padded to `length` characters.
Odd patient_text_of(int patient, std::size_t length) {
  return [=](Station& station) {
    std::string text = station.patient_text(patient);
    text.resize(length, 'p');
    rewrite(station, "PMAS", kPmas, 210,
            [&](Channels& c) { c.write_record(kPmas, patient + 1, "s", {make_temp(text)}); });
  };
}

Odd dates_text_of(int patient, std::size_t length) {
  return [=](Station& station) {
    std::string text = station.dates_text(patient);
    text.resize(length, 'd');
    rewrite(station, "DATES", kDates, 150, [&](Channels& c) {
      c.write_record(kDates, patient, "siii",
                     {make_temp(text), std::int16_t{4}, std::int16_t{-5}, std::int16_t{6}});
    });
  };
}

Odd dates_values(int patient, const std::string& layout) {
  return [=](Station& station) {
    const std::string text = station.dates_text(patient);
    rewrite(station, "DATES", kDates, 150, [&](Channels& c) {
      if (layout == "sii") {
        c.write_record(kDates, patient, "sii", {make_temp(text), std::int16_t{1}, std::int16_t{2}});
      } else {
        c.write_record(kDates, patient, "siiis",
                       {make_temp(text), std::int16_t{1}, std::int16_t{2}, std::int16_t{3},
                        make_temp("more")});
      }
    });
  };
}

Odd account_values(int patient, const std::string& layout) {
  return [=](Station& station) {
    rewrite(station, "ACCOUNTS", kAccounts, 14, [&](Channels& c) {
      if (layout == "i") c.write_record(kAccounts, patient, "i", {std::int16_t{77}});
      if (layout == "ii")
        c.write_record(kAccounts, patient, "ii", {std::int16_t{7}, std::int16_t{8}});
      if (layout == "s") c.write_record(kAccounts, patient, "s", {make_temp("x")});
      if (layout == "is")
        c.write_record(kAccounts, patient, "is", {std::int16_t{-9}, make_temp("ACC")});
    });
  };
}

// A byte of the zero fill at the end of a record's slot set: the reads take
// the record, a write puts the fill back.
Odd fill_byte(const std::string& file, int record, int length) {
  return [=](Station& station) {
    const std::filesystem::path dir = file == "ACCOUNTS" ? station.trans_dir() : station.data_dir();
    std::fstream out(dir / file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(record) * length - 1);
    out.put('\x01');
  };
}

struct Case {
  const char* name;
  std::vector<Odd> odds;
  bool archive = false;
  InterleavedPlan plan = {};
};

// Both ways through the same station: what the run leaves and shows.
struct Seen {
  Snapshot files;
  std::string screen, started;
  int status = 0;
};

Seen run_quick_purge(const Case& c, bool statements_only) {
  Station station;
  write_interleaved_station(station, c.plan);
  station.write_status("120192", 7);
  station.write_handover();
  for (const Odd& odd : c.odds) odd(station);
  if (c.archive) std::filesystem::create_directory(station.status_dir() / "krz-archive");
  station.cache_blocks = 2;  // write-outs in the middle of the pass, both ways alike
  QuickClearing::statements_only() = statements_only;
  const RunResult result = station.run_in_process([](PurgeRun&) {});
  QuickClearing::statements_only() = false;
  return {relative_snapshot(station), result.screen, result.started, result.status};
}

// The paths whose bytes differ, or that only one run left.
std::string differing_files(const Snapshot& a, const Snapshot& b) {
  std::string paths;
  for (const auto& [path, bytes] : a) {
    const auto other = b.find(path);
    if (other == b.end() || other->second != bytes) paths += path + " ";
  }
  for (const auto& [path, bytes] : b) {
    if (!a.contains(path)) paths += path + " ";
  }
  return paths;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"a station as the fixture writes it", {}});
  all.push_back({"marks anywhere in the chains", {}, false, {.marks_anywhere = true}});
  all.push_back({"a larger station", {}, false, {.patients = 120, .transactions = 700, .seed = 9}});
  all.push_back({"with an archive", {}, true});
  std::vector<Odd> lengths;
  // Around the PMAS master mark's end (194) and the rewrite's length (214,
  // past which a write cuts), and short of the head link.
  for (int p = 1; p <= 36; ++p) {
    static constexpr std::size_t kLengths[] = {150, 165, 193, 194, 195, 207};
    lengths.push_back(patient_text_of(p, kLengths[p % 6]));
  }
  all.push_back({"PMAS texts of every length", lengths});
  lengths.clear();
  for (int p = 1; p <= 36; ++p) {
    static constexpr std::size_t kLengths[] = {100, 127, 128, 129, 130, 131, 138};
    lengths.push_back(dates_text_of(p, kLengths[p % 7]));
  }
  all.push_back({"DATES texts of every length", lengths});
  std::vector<Odd> values;
  for (int p = 1; p <= 36; ++p) {
    values.push_back(account_values(p, p % 3 == 0 ? "i" : p % 3 == 1 ? "ii" : "is"));
  }
  all.push_back({"accounts holding other values", values});
  values.clear();
  for (int p = 1; p <= 36; p += 4) {
    values.push_back(fill_byte("PMAS", p + 1, 210));
    values.push_back(fill_byte("DATES", p + 1, 150));
    values.push_back(fill_byte("ACCOUNTS", p + 2, 14));
  }
  all.push_back({"zero fills not zero", values});
  all.push_back({"DATES with more values", {dates_values(2, "siiis"), dates_values(9, "siiis")}});
  // Refused before the first change, whichever visit would have met them.
  for (int p : {1, 2, 4, 7, 13, 36}) {
    all.push_back({"DATES missing a value", {dates_values(p, "sii")}});
    all.push_back({"an account holding a text", {account_values(p, "s")}});
    all.push_back({"an account holding a text, with an archive", {account_values(p, "s")}, true});
  }
  all.push_back({"PMAS cut short", {[](Station& s) {
                   std::filesystem::resize_file(s.data_dir() / "PMAS", 210 * 20);
                 }}});
  all.push_back({"DATES cut short", {[](Station& s) {
                   std::filesystem::resize_file(s.data_dir() / "DATES", 150 * 20);
                 }}});
  all.push_back({"ACCOUNTS cut short", {[](Station& s) {
                   std::filesystem::resize_file(s.trans_dir() / "ACCOUNTS", 14 * 20);
                 }}});
  return all;
}

TEST(QuickClearing, GivesWhatTheStatementsGive) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Seen quick = run_quick_purge(c, false);
    const Seen statements = run_quick_purge(c, true);
    EXPECT_EQ(quick.status, statements.status);
    EXPECT_EQ(quick.started, statements.started);
    EXPECT_EQ(quick.screen, statements.screen);
    EXPECT_EQ(differing_files(quick.files, statements.files), "");
  }
}

// The comparison means something only where the runs clear patients and
// refuse stations.
TEST(QuickClearing, StationsClearAndRefuse) {
  int cleared = 0, refused = 0;
  for (const Case& c : cases()) {
    const Seen seen = run_quick_purge(c, false);
    refused += seen.started == "ZAFAIL";
    cleared += seen.started == "ZAMENU";
  }
  EXPECT_GE(refused, 4);
  EXPECT_GE(cleared, 8);
}

}  // namespace
}  // namespace krz::testing
