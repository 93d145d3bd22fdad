// Every run of krz leaves one line in the purge log, whose mode, outcome and
// counts agree with the files the run left; a log that cannot be written
// changes nothing of the run.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include <gtest/gtest.h>

#include "purgefiles/purge_totals.hpp"
#include "runtime/system_calls.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// Reading back
// ---------------------------------------------------------------------------

// A text field as its text, anything else as its JSON.
std::string text_of(const json& field) {
  return field.is_string() ? field.get<std::string>() : field.dump();
}

fs::path log_path(const Station& station) {
  return station.status_dir() / "KRZLOG";
}

std::vector<json> log_lines(const Station& station) {
  std::vector<json> lines;
  std::ifstream in(log_path(station));
  for (std::string text; std::getline(in, text);) lines.push_back(json::parse(text));
  return lines;
}

// Each patient's PMAS text before the run: deleted, chainless or with a chain.
std::vector<std::string> patient_texts(const Station& station, int patients) {
  std::vector<std::string> texts;
  for (int p = 1; p <= patients; ++p) texts.push_back(station.patient_text(p));
  return texts;
}

struct PatientCounts {
  std::int64_t visited = 0, cleared = 0, kept = 0;
};

// Of the patients that had a chain before the run, those whose head link is
// empty now were cleared and the others kept.
PatientCounts count_patients(const Station& station, const std::vector<std::string>& before,
                             int visited) {
  PatientCounts counts{visited, 0, 0};
  for (int p = 1; p <= visited; ++p) {
    const std::string& text = before[static_cast<std::size_t>(p - 1)];
    if (text == "*" || text.substr(161, 7) == "0000000") continue;
    ++(links_of(station, p).head == "0000000" ? counts.cleared : counts.kept);
  }
  return counts;
}

void expect_patients(const json& totals, const PatientCounts& counts) {
  EXPECT_EQ(totals["patients_visited"], counts.visited);
  EXPECT_EQ(totals["patients_cleared"], counts.cleared);
  EXPECT_EQ(totals["patients_kept"], counts.kept);
}

std::int64_t records_of(const Station& station, const std::string& name) {
  return static_cast<std::int64_t>(station.read_transactions(name, name == "TRANSRC2").size());
}

std::int64_t bytes_of(const fs::path& path) {
  return static_cast<std::int64_t>(fs::file_size(path));
}

// The new files as the run left them.
void expect_new_files(const json& totals, const Station& station) {
  EXPECT_EQ(totals["transrec_records_after"], records_of(station, "TRANSREC"));
  EXPECT_EQ(totals["transrc2_records_after"], records_of(station, "TRANSRC2"));
  EXPECT_EQ(totals["transrec_bytes_after"], bytes_of(station.trans_dir() / "TRANSREC"));
  EXPECT_EQ(totals["transrc2_bytes_after"], bytes_of(station.trans_dir() / "TRANSRC2"));
  EXPECT_EQ(totals["billing_bytes_after"], bytes_of(station.data_dir() / "BILLING"));
}

void expect_null(const json& totals, std::initializer_list<const char*> names) {
  for (const char* name : names) EXPECT_TRUE(totals[name].is_null()) << name;
}

// What every line holds, and the run's mode and outcome; the error is
// checked against what ZAFAIL received (expect_error_as_handed_over).
void expect_line(const json& line, const Station& station, const json& mode,
                 const std::string& next) {
  EXPECT_TRUE(std::regex_match(text_of(line["started_at"]),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << line["started_at"];
  EXPECT_EQ(text_of(line["today"]), station.today);
  EXPECT_EQ(line["version"], "KRZ-3.5:11/24/92");
  EXPECT_EQ(line["mode"], mode);
  EXPECT_EQ(line["next"], next);
  if (next == "ZAMENU") {
    EXPECT_TRUE(line["error"].is_null()) << line;
  }
  EXPECT_GE(line["wall_seconds"].get<double>(), 0.0);
  ASSERT_TRUE(line["totals"].is_object());
  EXPECT_EQ(line["totals"].size(), kPurgeTotalNames.size());
  // The directories the run purged, each apart: a copy that purged its
  // original says so in the original's log.
  EXPECT_EQ(line["directories"], json({{"status", station.status_dir().string() + "/"},
                                       {"data", station.data_dir().string() + "/"},
                                       {"trans", station.trans_dir().string() + "/"},
                                       {"programs", station.program_dir().string() + "/"}}))
      << line;
}

// The one line of a run.
json only_line(const Station& station) {
  const auto lines = log_lines(station);
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? json() : lines.back();
}

// The error as ZAFAIL received it.
void expect_error_as_handed_over(const json& line, const RunResult& result) {
  ASSERT_TRUE(result.received);
  const json& error = line["error"];
  ASSERT_TRUE(error.is_object()) << line;
  EXPECT_EQ(text_of(error["code"]) + ": " + text_of(error["text"]),
            result.received->error_text().view());
  EXPECT_EQ(error["line"], result.received->error_line());
  EXPECT_EQ(text_of(error["record"]), result.received->error_detail_1().view());
}

// ---------------------------------------------------------------------------
// A line for each mode
// ---------------------------------------------------------------------------

constexpr int kPatients = 36;  // the interleaved station's

TEST(PurgeLog, QuickPurgeCountsItsPatientsAndLeavesTheTransactionsUncounted) {
  Station station;
  write_interleaved_station(station, {});
  station.write_status("120192", 7);
  station.write_handover();
  const auto before = patient_texts(station, kPatients);
  ASSERT_EQ(station.run_krz().started, "ZAMENU");

  const json line = only_line(station);
  expect_line(line, station, "quick", "ZAMENU");
  const PatientCounts counts = count_patients(station, before, kPatients);
  EXPECT_GT(counts.cleared, 0);
  expect_patients(line["totals"], counts);
  expect_null(line["totals"],
              {"patients_kept_whole", "transrec_records_before", "transrec_records_after",
               "transrc2_records_before", "transrc2_records_after", "transrec_bytes_after",
               "transrc2_bytes_after", "billing_bytes_after"});
}

TEST(PurgeLog, FullPurgeCountsPatientsOldAndNewFiles) {
  Station station;
  write_interleaved_station(station, {});
  station.write_handover();
  const auto before = patient_texts(station, kPatients);
  const std::int64_t transrec_before = records_of(station, "TRANSREC");
  const std::int64_t transrc2_before = records_of(station, "TRANSRC2");
  ASSERT_EQ(station.run_krz().started, "ZAMENU");

  const json line = only_line(station);
  expect_line(line, station, "full", "ZAMENU");
  const json& totals = line["totals"];
  const PatientCounts counts = count_patients(station, before, kPatients);
  expect_patients(totals, counts);
  // Every kept patient has its entry in the new BILLING.
  EXPECT_EQ(static_cast<std::int64_t>(station.billing().size()), counts.kept);
  // No patient's marks lead off the chain.
  EXPECT_EQ(totals["patients_kept_whole"], 0);
  EXPECT_EQ(totals["transrec_records_before"], transrec_before);
  EXPECT_EQ(totals["transrc2_records_before"], transrc2_before);
  expect_new_files(totals, station);
  EXPECT_LT(totals["transrec_records_after"], transrec_before);
}

// The first pass's patients are cleared and its new files durable when
// BILLING cannot be created, so the journal stands and the next run resumes:
// the failing run logs what its first pass counted, the resume only the new
// files, and nothing is counted twice.
TEST(PurgeLog, FailedFullPurgeAndItsResumeEachLogWhatTheyCounted) {
  Station station;
  write_interleaved_station(station, {});
  station.write_handover();
  const auto before = patient_texts(station, kPatients);
  const std::int64_t transrec_before = records_of(station, "TRANSREC");
  RunResult failed;
  {
    ScopedSystemCalls saved;
    system_calls().open = [](const char* path, int flags, mode_t mode) {
      if (std::string_view(path).ends_with("/BILLING")) {
        errno = EIO;
        return -1;
      }
      return posix_system_calls().open(path, flags, mode);
    };
    failed = station.run_in_process([](PurgeRun&) {});
  }
  ASSERT_EQ(failed.started, "ZAFAIL");
  ASSERT_TRUE(fs::exists(station.trans_dir() / "KRZJRNL"));
  // The failed run cleared nobody yet: its counts are those the resume's
  // second pass carries out.
  station.write_handover();
  ASSERT_EQ(station.run_in_process([](PurgeRun&) {}).started, "ZAMENU");
  const PatientCounts counts = count_patients(station, before, kPatients);

  const auto lines = log_lines(station);
  ASSERT_EQ(lines.size(), 2u);
  const json& failing = lines[0];
  expect_line(failing, station, "full", "ZAFAIL");
  expect_error_as_handed_over(failing, failed);
  EXPECT_EQ(failing["error"]["code"], "FO");
  EXPECT_EQ(failing["error"]["line"], 255);
  expect_patients(failing["totals"], counts);
  EXPECT_EQ(failing["totals"]["transrec_records_before"], transrec_before);
  expect_null(failing["totals"], {"transrec_records_after", "billing_bytes_after"});

  const json& resumed = lines[1];
  expect_line(resumed, station, "resume", "ZAMENU");
  expect_null(resumed["totals"],
              {"patients_visited", "patients_cleared", "patients_kept", "patients_kept_whole",
               "transrec_records_before", "transrc2_records_before"});
  expect_new_files(resumed["totals"], station);
}

// ---------------------------------------------------------------------------
// Failing runs
// ---------------------------------------------------------------------------

struct FailingRun {
  const char* what;
  std::function<void(Station&)> damage;
  std::optional<std::string> mode;
  std::string code;
  std::optional<std::int64_t> visited;  // none: not counted
};

TEST(PurgeLog, FailingRunLogsTheErrorHandedToZafail) {
  // Patient 2's chain loops on its own record.
  auto looping_chain = [](Station& station) {
    Patient sound, looping;
    sound.head = sound.tail = sound.master_mark = "0000001";
    looping.head = looping.tail = looping.master_mark = "0000002";
    station.write_patients({sound, looping, Patient{}});
    station.write_transactions({{"t1", "END"}, {"t2", "0000002"}}, {});
  };
  const FailingRun cases[] = {
      {"no status file", [](Station& s) { fs::remove(s.status_dir() / "IFKRZ"); }, std::nullopt,
       "FO", std::nullopt},
      {"a looping chain", looping_chain, "full", "DC", 0},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    station.write_status("010192", 7);
    station.write_patients({});
    station.write_transactions({}, {});
    c.damage(station);
    station.write_handover();
    const RunResult result = station.run_krz();
    ASSERT_EQ(result.started, "ZAFAIL");

    const json line = only_line(station);
    expect_line(line, station, c.mode ? json(*c.mode) : json(), "ZAFAIL");
    expect_error_as_handed_over(line, result);
    EXPECT_EQ(line["error"]["code"], c.code);
    EXPECT_EQ(line["totals"]["patients_visited"], c.visited ? json(*c.visited) : json());
  }
}

// ---------------------------------------------------------------------------
// A log that cannot be written
// ---------------------------------------------------------------------------

// The station's files by their place under the station, with their bytes.
std::map<std::string, std::string> station_files(const Station& station) {
  std::map<std::string, std::string> files;
  for (const auto& [path, bytes] : snapshot(station)) {
    files[fs::relative(path, station.root()).string()] = bytes;
  }
  return files;
}

TEST(PurgeLog, UnwritableLogChangesNeitherTheOutcomeNorTheFiles) {
  Station reference;
  write_interleaved_station(reference, {});
  reference.write_handover();
  ASSERT_EQ(reference.run_krz().started, "ZAMENU");
  const auto expected = station_files(reference);

  struct Obstacle {
    const char* what;
    std::function<void(const fs::path& log, const fs::path& elsewhere)> place;
  };
  const Obstacle obstacles[] = {
      {"a directory", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }},
      {"a link",
       [](const fs::path& log, const fs::path& elsewhere) { fs::create_symlink(elsewhere, log); }},
      {"a FIFO", [](const fs::path& log, const fs::path&) { ::mkfifo(log.c_str(), 0600); }},
  };
  for (const Obstacle& o : obstacles) {
    SCOPED_TRACE(o.what);
    Station station;
    write_interleaved_station(station, {});
    station.write_handover();
    const fs::path elsewhere = station.root() / "elsewhere";
    std::ofstream(elsewhere) << "not the log\n";
    o.place(log_path(station), elsewhere);

    const RunResult result = station.run_krz();
    EXPECT_EQ(result.started, "ZAMENU");
    EXPECT_NE(result.error_output.find("purge log " + log_path(station).string() + " not written"),
              std::string::npos)
        << result.error_output;
    EXPECT_EQ(station_files(station), expected);
    EXPECT_EQ(station.file_bytes(elsewhere), "not the log\n");
  }
}

}  // namespace
}  // namespace krz::testing
