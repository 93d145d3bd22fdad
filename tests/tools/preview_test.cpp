// krzdata preview against what krz then really does: on generated stations
// (chains interleaved over both files, marks anywhere on them) the preview's
// outcome of every patient and its totals are those of the real run, the
// station's bytes are left as they were, and a station krz refuses is
// refused with krz's own error.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "datafiles/station_verification.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

void write_stand_in(const fs::path& programs, const std::string& name, const fs::path& note) {
  const fs::path script = programs / name;
  write_bytes(script, "#!/bin/sh\necho " + name + " > '" + note.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
}

// Every file under the directory with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().string()] = read_bytes(entry.path());
  }
  return files;
}

// The records of a station file in the fields form, by record number.
std::map<int, json> records_of(const fs::path& file) {
  const ToolResult dump = krzdata({"dump", "--fields", file.string()});
  if (dump.status != 0) throw std::runtime_error("dump failed: " + dump.err);
  std::map<int, json> records;
  for (const std::string& line : lines_of(dump.out)) {
    json record = json::parse(line);
    records[record["record"].get<int>()] = record;
  }
  return records;
}

// A station's chains, walked from the dumps: a test's own reading of the
// files, apart from the preview's.
struct Chains {
  std::map<int, json> patients, dates, transactions[2];

  explicit Chains(const fs::path& station)
      : patients(records_of(station / "PMAS")),
        dates(records_of(station / "DATES")),
        transactions{records_of(station / "TRANSREC"), records_of(station / "TRANSRC2")} {}

  // "master_mark" from PMAS, "dates_mark" from DATES.
  std::string mark(int patient, const std::string& name) const {
    const json& record = name == "master_mark" ? patients.at(patient + 1) : dates.at(patient);
    return record["fields"][name];
  }

  std::string head(int patient) const {
    const json& record = patients.at(patient + 1);
    if (!record.contains("fields") || !record["fields"].contains("head_link")) return "0000000";
    return record["fields"]["head_link"];
  }
  // The links of the chain in order, each with its record's fields but the link.
  std::vector<std::pair<std::string, json>> chain(int patient) const {
    std::vector<std::pair<std::string, json>> links;
    std::string link = head(patient);
    if (link == "0000000") return links;
    while (link != "END") {
      json fields = transactions[link[0] == '0' ? 0 : 1].at(std::stoi(link.substr(1)))["fields"];
      std::string next = fields["link"];
      fields.erase("link");
      links.emplace_back(link, fields);
      link = next;
      if (links.size() > 100000) throw std::runtime_error("chain loops");
    }
    return links;
  }
};

struct Station {
  TempDir dir;
  fs::path station = dir / "station";

  explicit Station(int patients, int seed, const std::vector<std::string>& more) {
    const fs::path programs = dir / "programs";
    fs::create_directories(programs);
    write_stand_in(programs, "ZAMENU", dir / "started");
    write_stand_in(programs, "ZAFAIL", dir / "started");
    std::vector<std::string> args = {"--program-dir", programs.string() + "/"};
    args.insert(args.end(), more.begin(), more.end());
    generate(station, patients, seed, args);
  }

  // The scratch copies go to a directory of the test's own, which must be
  // empty again afterwards.
  ToolResult preview() const {
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    ToolResult result =
        krzdata({"preview", station.string(), "--json", "--scratch-dir", scratch.string()});
    if (!fs::is_empty(scratch)) throw std::runtime_error("the scratch copy was left behind");
    fs::remove(scratch);
    return result;
  }
  std::string run_krz() const {
    run_program(KRZ_BINARY, {}, "", {"QZSTR=" + station.string() + "/", "QZCNUM"});
    return read_bytes(dir / "started");
  }
  json last_log_line() const {
    return json::parse(lines_of(read_bytes(station / "KRZLOG")).back());
  }
};

struct Preview {
  json mode;
  std::map<int, json> patients;
  std::vector<std::string> notices;  // the station's own
  json last;                         // the totals or the error
};

Preview parse_preview(const std::string& out) {
  Preview preview;
  const auto lines = lines_of(out);
  if (lines.size() < 2) throw std::runtime_error("short preview: " + out);
  preview.mode = json::parse(lines.front());
  preview.last = json::parse(lines.back());
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    json line = json::parse(lines[i]);
    if (!line.contains("patient")) {
      preview.notices.push_back(line.at("notice").get<std::string>());
      continue;
    }
    preview.patients[line["patient"].get<int>()] = line;
  }
  return preview;
}

// What krz did to the patient, from the chains before and after the run,
// against what the preview said it would do.
void expect_patient_as_run(int patient, const json& said, const Chains& before, const Chains& after,
                           bool full) {
  SCOPED_TRACE("patient " + std::to_string(patient) + ": " + said.dump());
  const auto old_chain = before.chain(patient);
  const auto new_chain = after.chain(patient);
  const std::string outcome = said["outcome"];
  if (old_chain.empty()) {
    EXPECT_EQ(outcome, "unchanged");
    EXPECT_TRUE(new_chain.empty());
    return;
  }
  if (new_chain.empty()) {
    EXPECT_EQ(outcome, "cleared");
    EXPECT_EQ(said["kept"], 0);
    EXPECT_EQ(said["dropped"], old_chain.size());
    return;
  }
  if (!full) {
    EXPECT_EQ(outcome, "unchanged");
    EXPECT_EQ(said["reason"], "quick purge");
    EXPECT_EQ(new_chain, old_chain);
    EXPECT_EQ(said["kept"], old_chain.size());
    return;
  }
  // The new chain holds the old chain's records from the first one kept, in
  // order, each with its values but the link.
  ASSERT_EQ(outcome, "kept");
  ASSERT_LE(new_chain.size(), old_chain.size());
  const std::size_t dropped = old_chain.size() - new_chain.size();
  // A patient named in a notice keeps the whole chain.
  if (said.contains("notice")) {
    EXPECT_EQ(dropped, 0u);
    EXPECT_NE(said["notice"].get<std::string>().find("'s whole chain"), std::string::npos);
  }
  EXPECT_EQ(said["kept"], new_chain.size());
  EXPECT_EQ(said["dropped"], dropped);
  EXPECT_EQ(said["from"], old_chain[dropped].first);
  for (std::size_t i = 0; i < new_chain.size(); ++i) {
    EXPECT_EQ(new_chain[i].second, old_chain[dropped + i].second) << "record " << i;
  }
  // A mark that held a link and holds none after the copy is named.
  for (const char* name : {"master_mark", "dates_mark"}) {
    const std::string old_mark = before.mark(patient, name);
    if (old_mark != "0000000" && after.mark(patient, name) == "0000000") {
      EXPECT_EQ(said["emptied"][name], old_mark) << name;
    } else {
      EXPECT_FALSE(said.contains("emptied") && said["emptied"].contains(name)) << name;
    }
  }
}

struct StationCase {
  const char* name;
  int patients;
  int seed;
  std::vector<std::string> options;
  bool full;
  int least_kept_whole = 0;  // patients named in a notice
};

// The last full purge in generate's default is 336 days before today.
const StationCase kStationCases[] = {
    {"full purge", 40, 3, {}, true},
    {"full purge, short chains", 60, 11, {"--transactions-per-patient", "2"}, true},
    {"full purge, long chains", 25, 19, {"--transactions-per-patient", "30"}, true},
    {"full purge, marks left on other chains, other selectors, wrong tails",
     40,
     5,
     {"--stray-marks", "40", "--other-selectors", "30", "--wrong-tails", "30"},
     true},
    {"full purge, stale marks that would start copies off their chains",
     60,
     7,
     {"--stale-marks", "15", "--stray-marks", "20"},
     true,
     3},
    {"quick purge", 40, 8, {"--last-purge", "110592", "--interval", "30"}, false},
    {"quick purge, long chains",
     30,
     23,
     {"--last-purge", "113092", "--interval", "7", "--transactions-per-patient", "20"},
     false},
};

TEST(KrzdataPreview, TellsPatientByPatientWhatKrzThenDoesAndLeavesTheStationAsItWas) {
  for (const StationCase& c : kStationCases) {
    SCOPED_TRACE(c.name);
    const Station s(c.patients, c.seed, c.options);
    const auto files_before = snapshot(s.dir.path());
    const ToolResult result = s.preview();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(snapshot(s.dir.path()), files_before) << "the preview changed the station";
    const Preview preview = parse_preview(result.out);
    EXPECT_EQ(preview.mode["mode"], c.full ? "full" : "quick");

    const Chains before(s.station);
    ASSERT_EQ(s.run_krz(), "ZAMENU\n");
    const Chains after(s.station);
    const json logged = s.last_log_line();
    EXPECT_EQ(preview.mode["mode"], logged["mode"]);
    EXPECT_EQ(preview.last["totals"], logged["totals"]);
    ASSERT_EQ(preview.patients.size(), static_cast<std::size_t>(c.patients));
    int notices = 0;
    for (int patient = 1; patient <= c.patients; ++patient) {
      expect_patient_as_run(patient, preview.patients.at(patient), before, after, c.full);
      notices += preview.patients.at(patient).contains("notice") ? 1 : 0;
    }
    // The patients named are those the run counted as kept whole.
    EXPECT_EQ(logged["totals"]["patients_kept_whole"], c.full ? json(notices) : json(nullptr));
    EXPECT_GE(notices, c.least_kept_whole);
    // Without an archive, a full purge's preview names the records it drops
    // for good: as many as the run then dropped.
    std::vector<std::string> station_notices;
    if (c.full) {
      const json& t = logged["totals"];
      const std::int64_t dropped = t["transrec_records_before"].get<std::int64_t>() -
                                   t["transrec_records_after"].get<std::int64_t>() +
                                   t["transrc2_records_before"].get<std::int64_t>() -
                                   t["transrc2_records_after"].get<std::int64_t>();
      if (dropped > 0) station_notices.push_back(lost_records_text(dropped));
    }
    EXPECT_EQ(preview.notices, station_notices);
  }
}

// A chain that comes back into itself: the full purge stops with "DC".
void make_loop(const fs::path& station) {
  const Chains chains(station);
  for (int patient = 1;; ++patient) {
    const auto chain = chains.chain(patient);
    if (chain.size() < 2) continue;
    const std::string last = chain.back().first;
    const fs::path file = station / (last[0] == '0' ? "TRANSREC" : "TRANSRC2");
    std::string lines;
    for (auto [record, line] : records_of(file)) {
      if (record == std::stoi(last.substr(1))) line["fields"]["link"] = chain.front().first;
      lines += line.dump() + "\n";
    }
    ASSERT_EQ(krzdata({"load", "--fields", file.string()}, lines).status, 0);
    return;
  }
}

// How a station is made one that krz refuses, and the code it refuses with.
struct RefusalCase {
  const char* code;
  void (*spoil)(const fs::path& station);
};
const RefusalCase kRefusalCases[] = {
    {"DC", make_loop},
    // The error names the file: as the station's, not the scratch copy's.
    {"FO", [](const fs::path& station) { fs::remove(station / "IFKRZ"); }},
};

TEST(KrzdataPreview, RefusesAStationWithKrzsOwnError) {
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.code);
    const Station s(30, 5, {});
    c.spoil(s.station);
    const auto files_before = snapshot(s.dir.path());
    const ToolResult result = s.preview();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(snapshot(s.dir.path()), files_before);
    const Preview preview = parse_preview(result.out);

    ASSERT_EQ(s.run_krz(), "ZAFAIL\n");
    const json logged = s.last_log_line();
    EXPECT_EQ(logged["error"]["code"], c.code);
    EXPECT_EQ(preview.last["error"], logged["error"]);
    EXPECT_EQ(preview.mode["mode"], logged["mode"]);

    // The table says the same.
    const ToolResult table = krzdata({"preview", s.station.string()});
    EXPECT_EQ(table.status, 1);
    EXPECT_NE(
        table.out.find(std::string(c.code) + ": " + logged["error"]["text"].get<std::string>()),
        std::string::npos)
        << table.out;
  }
}

// The preview of a station whose hand-over file a run consumed: its
// directories and --today as check takes them, or a hand-over file named
// with --handover; every form previews the same run.
TEST(KrzdataPreview, TakesTheDirectoriesAndTodayWithoutAHandOverFile) {
  const Station s(30, 5, {});
  const Preview with_handover = parse_preview(s.preview().out);
  const fs::path kept = s.dir / "kept-handover";
  fs::rename(s.station / "qzcommon.$$$", kept);
  const std::string dir = s.station.string();

  // What the command line leaves out is an operational error.
  const ToolResult no_date = krzdata({"preview", dir});
  EXPECT_EQ(no_date.status, 2);
  EXPECT_NE(no_date.err.find("--today"), std::string::npos) << no_date.err;
  EXPECT_EQ(krzdata({"preview", dir, "--handover", (s.dir / "nowhere").string()}).status, 2);
  EXPECT_EQ(krzdata({"preview", "--today", "120192"}).status, 2);
  EXPECT_EQ(krzdata({"preview", (s.dir / "nowhere").string(), "--today", "120192"}).status, 2);

  const std::vector<std::vector<std::string>> forms = {
      {dir, "--today", "120192"},
      {"--data-dir", dir, "--trans-dir", dir, "--status-dir", dir, "--today", "120192"},
      {"--handover", kept.string()},
      {dir, "--handover", kept.string()},
  };
  for (const auto& form : forms) {
    std::vector<std::string> args = {"preview", "--json"};
    args.insert(args.end(), form.begin(), form.end());
    SCOPED_TRACE(args.back());
    const ToolResult r = krzdata(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Preview p = parse_preview(r.out);
    EXPECT_EQ(p.mode, with_handover.mode);
    EXPECT_EQ(p.patients, with_handover.patients);
    EXPECT_EQ(p.last, with_handover.last);
    EXPECT_EQ(p.mode["directories"],
              json({{"status", dir + "/"}, {"data", dir + "/"}, {"trans", dir + "/"}}));
  }
  // --today replaces the hand-over file's date, as before.
  const ToolResult later =
      krzdata({"preview", "--json", "--handover", kept.string(), "--today", "123192"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(parse_preview(later.out).mode["today"], "123192");
}

// A reader gets a summary (the station, the mode, the patients counted by
// outcome, the notices, the totals), a line per patient only with
// --patients; JSON always has every patient.
TEST(KrzdataPreview, SummaryByDefaultLinePerPatientOnRequestEveryPatientInJson) {
  const int patients = 60;
  const Station s(patients, 7, {"--stale-marks", "15", "--stray-marks", "20"});
  const Preview preview = parse_preview(s.preview().out);
  ASSERT_EQ(preview.patients.size(), static_cast<std::size_t>(patients));
  std::map<std::string, int> outcomes;
  std::vector<std::string> notices;
  for (const auto& [patient, line] : preview.patients) {
    std::string label = line["outcome"];
    if (line.contains("reason")) label += " (" + line["reason"].get<std::string>() + ")";
    ++outcomes[label];
    if (line.contains("notice")) {
      notices.push_back("  patient " + std::to_string(patient) + ": " +
                        line["notice"].get<std::string>());
    }
  }
  ASSERT_FALSE(notices.empty());

  const ToolResult summary = krzdata({"preview", s.station.string()});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const auto lines = lines_of(summary.out);
  const std::string dir = s.station.string() + "/";
  EXPECT_EQ(lines[0], "station: data, transactions, status " + dir);
  EXPECT_EQ(lines[1].rfind("krz would run a full purge: ", 0), 0u) << lines[1];
  EXPECT_LT(lines.size(), static_cast<std::size_t>(patients)) << summary.out;
  EXPECT_EQ(summary.out.find(" patient  outcome"), std::string::npos) << summary.out;
  for (const auto& outcome : outcomes) {
    const std::string lead = "  " + outcome.first + " ";
    const auto row = std::find_if(lines.begin(), lines.end(), [&lead](const std::string& line) {
      return line.rfind(lead, 0) == 0;
    });
    ASSERT_NE(row, lines.end()) << outcome.first << "\n" << summary.out;
    EXPECT_EQ(std::stoi(row->substr(row->find_last_of(' ') + 1)), outcome.second) << *row;
  }
  auto notice_lines = std::find(lines.begin(), lines.end(), "Notices:");
  ASSERT_NE(notice_lines, lines.end()) << summary.out;
  EXPECT_EQ(std::vector<std::string>(notice_lines + 1, notice_lines + 1 + notices.size()), notices);
  const std::string visited = "  patients_visited";
  EXPECT_NE(summary.out.find(visited), std::string::npos) << summary.out;

  const ToolResult table = krzdata({"preview", s.station.string(), "--patients"});
  ASSERT_EQ(table.status, 0) << table.err;
  int rows = 0;
  for (const std::string& line : lines_of(table.out)) {
    rows += std::regex_match(line, std::regex(R"( {0,7}\d+  (kept|cleared|unchanged).*)")) ? 1 : 0;
  }
  EXPECT_EQ(rows, patients) << table.out;
  EXPECT_NE(table.out.find("Patients by outcome:"), std::string::npos);
  EXPECT_NE(table.out.find(visited), std::string::npos);
}

}  // namespace
}  // namespace krz::testing
