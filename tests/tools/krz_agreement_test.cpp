// check is krz's own judgement: for each refusal krz gives before its first
// change, a station where real krz stops with it and real `krzdata check`
// exits 1 naming the same cause; and worn stations check calls sound that
// krz purges.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "datafiles/station_verification.hpp"
#include "krz_station.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

// Rewrites the station file's records through dump and load, --fields form.
void edit_records(const fs::path& file, const std::function<void(json&)>& edit) {
  const ToolResult dump = krzdata({"dump", "--fields", file.string()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::string input;
  for (const std::string& line : lines_of(dump.out)) {
    json record = json::parse(line);
    edit(record);
    input += record.dump() + "\n";
  }
  const ToolResult load = krzdata({"load", "--fields", file.string()}, input);
  ASSERT_EQ(load.status, 0) << load.err;
}

// The same by values, for records whose values are not those of the layout.
void edit_values(const fs::path& file, const std::function<void(json&)>& edit) {
  const ToolResult dump = krzdata({"dump", file.string()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::string input;
  for (const std::string& line : lines_of(dump.out)) {
    json record = json::parse(line);
    edit(record);
    input += record.dump() + "\n";
  }
  const ToolResult load = krzdata({"load", file.string()}, input);
  ASSERT_EQ(load.status, 0) << load.err;
}

void edit_handover(const KrzStation& s, const std::function<void(json&)>& edit) {
  const fs::path file = s / "qzcommon.$$$";
  json area = json::parse(krzdata({"handover", "show", file.string()}).out);
  edit(area);
  ASSERT_EQ(krzdata({"handover", "write", file.string()}, area.dump()).status, 0);
}

// A full purge stopped in its second pass: BILLING cannot be created while a
// directory bears its name.
void interrupt_a_full_purge(const KrzStation& s) {
  fs::create_directories(s / "BILLING");
  ASSERT_EQ(s.run(), "ZAFAIL\n") << s.last_run().err;
  fs::remove(s / "BILLING");
}

const std::vector<std::string> kQuick = {"--last-purge", "113092", "--interval", "30"};
const std::vector<std::string> kFull = {};

struct Refusal {
  const char* name;
  std::vector<std::string> generated;  // quick or full
  std::function<void(const KrzStation&)> damage;
  const char* code;
  bool keeps_archive = false;
};

const Refusal kRefusals[] = {
    {"LastPurgeDateWithSlashes", kFull,
     [](const KrzStation& s) {
       edit_values(s / "IFKRZ", [](json& r) { r["values"][0]["s"] = "12/01/92"; });
     },
     "DT"},
    {"LastPurgeInMonth13", kQuick,
     [](const KrzStation& s) {
       edit_values(s / "IFKRZ", [](json& r) { r["values"][0]["s"] = "131592"; });
     },
     "DT"},
    {"HandoverTodayNoDate", kQuick,
     [](const KrzStation& s) { edit_handover(s, [](json& a) { a["slots"][0]["s"] = "120092"; }); },
     "DT"},
    {"StatusFileEmpty", kQuick, [](const KrzStation& s) { write_bytes(s / "IFKRZ", ""); }, "ED"},
    {"StatusFileWithoutItsInterval", kFull,
     [](const KrzStation& s) {
       edit_values(s / "IFKRZ", [](json& r) { r["values"][1] = {{"s", "x"}}; });
     },
     "RL"},
    {"StatusFileADirectory", kFull,
     [](const KrzStation& s) {
       fs::remove(s / "IFKRZ");
       fs::create_directory(s / "IFKRZ");
     },
     "FO"},
    {"PatientRecordWithoutValuesQuick", kQuick,
     [](const KrzStation& s) {
       edit_values(s / "PMAS", [](json& r) {
         if (r["record"] == 31) r["values"] = json::array();
       });
     },
     "RL"},
    {"PatientRecordWithoutValuesFull", kFull,
     [](const KrzStation& s) {
       edit_values(s / "PMAS", [](json& r) {
         if (r["record"] == 31) r["values"] = json::array();
       });
     },
     "DC"},
    {"DatesRecordTextAloneFull", kFull,
     [](const KrzStation& s) {
       edit_values(s / "DATES", [](json& r) {
         if (r["record"] == 7) r["values"] = json::array({r["values"][0]});
       });
     },
     "RL"},
    {"DatesShortQuick", kQuick, [](const KrzStation& s) { fs::resize_file(s / "DATES", 20 * 150); },
     "RN"},
    {"HeaderOfAnotherLayout", kQuick,
     [](const KrzStation& s) {
       edit_values(s / "PMAS", [](json& r) {
         if (r["record"] == 1) r["values"][0] = {{"s", "x"}};
       });
     },
     "RL"},
    {"HeadLinkToAMissingRecord", kFull,
     [](const KrzStation& s) {
       edit_records(s / "PMAS", [](json& r) {
         if (r["record"] == 3) r["fields"]["head_link"] = "0999999";
       });
     },
     "DC"},
    {"DatesAFifo", kQuick,
     [](const KrzStation& s) {
       fs::remove(s / "DATES");
       ASSERT_EQ(::mkfifo((s / "DATES").c_str(), 0600), 0);
     },
     "FO"},
    {"PmasADirectory", kFull,
     [](const KrzStation& s) {
       fs::remove(s / "PMAS");
       fs::create_directory(s / "PMAS");
     },
     "FO"},
    {"AccountsASymbolicLink", kQuick,
     [](const KrzStation& s) {
       fs::rename(s / "ACCOUNTS", s / "ACCOUNTS.real");
       fs::create_symlink("ACCOUNTS.real", s / "ACCOUNTS");
     },
     "FO"},
    {"TransrecMissing", kFull, [](const KrzStation& s) { fs::remove(s / "TRANSREC"); }, "FO"},
    {"PmasOfNoWholeNumberOfRecords", kQuick,
     [](const KrzStation& s) { fs::resize_file(s / "PMAS", fs::file_size(s / "PMAS") - 1); }, "FO"},
    {"TransrecASymbolicLink", kFull,
     [](const KrzStation& s) {
       fs::rename(s / "TRANSREC", s / "TRANSREC.real");
       fs::create_symlink("TRANSREC.real", s / "TRANSREC");
     },
     "SY"},
    {"DirectoryWhereTransIsCreated", kFull,
     [](const KrzStation& s) { fs::create_directory(s / "TRANS"); }, "FO"},
    // The archive's directory looked at through its name: a file there is
    // no directory to look into.
    {"ArchiveNameAFile", kQuick, [](const KrzStation& s) { write_bytes(s / "krz-archive", ""); },
     "IO"},
    {"InterruptedPurgeWithAChangedArchive", kFull,
     [](const KrzStation& s) {
       interrupt_a_full_purge(s);
       for (const auto& entry : fs::directory_iterator(s / "krz-archive")) {
         if (entry.path().string().ends_with("-full.jsonl.gz")) {
           write_bytes(entry.path(), read_bytes(entry.path()) + "x");
         }
       }
     },
     "JR", true},
    {"InterruptedPurgeWithAJournalThatIsNotOne", kFull,
     [](const KrzStation& s) {
       interrupt_a_full_purge(s);
       write_bytes(s / "KRZJRNL", "x");
     },
     "JR"},
    {"InterruptedPurgeWithAnEmptyStatusFile", kFull,
     [](const KrzStation& s) {
       interrupt_a_full_purge(s);
       write_bytes(s / "IFKRZ", "");
     },
     "ED"},
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

// What the purge log says krz handed to ZAFAIL.
json last_error(const KrzStation& s) {
  const auto lines = lines_of(read_bytes(s / "KRZLOG"));
  return lines.empty() ? json() : json::parse(lines.back())["error"];
}

// The cause check must name: krz's text, for "DC" without the count of
// defects that krz adds to the first one.
std::string cause_of(const json& error) {
  const std::string text = error["text"];
  return error["code"] == "DC" ? text.substr(0, text.find(" (1 defect")) : text;
}

class CheckAgreesWithKrz : public ::testing::TestWithParam<Refusal> {};

TEST_P(CheckAgreesWithKrz, CheckNamesTheCauseKrzStopsWith) {
  const Refusal& refusal = GetParam();
  TempDir dir;
  const KrzStation station(dir.path(), 40, 3, refusal.generated);
  if (refusal.keeps_archive) fs::create_directory(station / "krz-archive");
  refusal.damage(station);

  const ToolResult check = krzdata({"check", station.dir().string()});
  ASSERT_EQ(station.run(), "ZAFAIL\n") << station.last_run().err;
  const json error = last_error(station);
  ASSERT_EQ(error["code"], refusal.code) << error.dump();
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  EXPECT_NE(check.out.find(cause_of(error)), std::string::npos)
      << "krz: " << error.dump() << "\ncheck:\n"
      << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(Refusals, CheckAgreesWithKrz, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Worn as the suite's other programs leave a station: check says sound (its
// notices apart), and krz purges it, quick or full.
TEST(CheckAgreesWithKrz, WornStationsAreSoundAndPurge) {
  const std::vector<std::string> wear = {"--stray-marks", "20", "--other-selectors", "20",
                                         "--wrong-tails", "20"};
  for (const std::vector<std::string>* mode : {&kQuick, &kFull}) {
    TempDir dir;
    std::vector<std::string> args = wear;
    args.insert(args.end(), mode->begin(), mode->end());
    const KrzStation station(dir.path(), 120, 11, args);
    const ToolResult check = krzdata({"check", station.dir().string()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("notice: "), std::string::npos) << check.out;
    EXPECT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  }
}

// The records a full purge drops are lost for good on a station without an
// archive: check says how many, and that number is the one the purge then
// drops (its log's records before and after); with krz-archive, no notice.
TEST(CheckAgreesWithKrz, CheckCountsTheRecordsTheNextFullPurgeDrops) {
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "with an archive" : "without");
    TempDir dir;
    const KrzStation station(dir.path(), 300, 5, kFull);
    if (archive) fs::create_directory(station / "krz-archive");
    const ToolResult check = krzdata({"check", station.dir().string()});
    ASSERT_EQ(check.status, 0) << check.out;
    ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
    const json totals = json::parse(
        lines_of(krzdata({"log", station.dir().string(), "--json"}).out).back())["totals"];
    const std::int64_t dropped = totals["transrec_records_before"].get<std::int64_t>() -
                                 totals["transrec_records_after"].get<std::int64_t>() +
                                 totals["transrc2_records_before"].get<std::int64_t>() -
                                 totals["transrc2_records_after"].get<std::int64_t>();
    ASSERT_GT(dropped, 0);
    const std::string notice = "notice: transaction files: " + lost_records_text(dropped) + "\n";
    EXPECT_EQ(check.out.find(notice) != std::string::npos, !archive) << check.out;
  }
}

// Given only the directories, check says that today's date went unjudged,
// and judges it with --today.
TEST(CheckAgreesWithKrz, TodayIsJudgedFromTheHandoverOrTheOption) {
  TempDir dir;
  generate(dir / "s", 5);
  const std::string s = (dir / "s").string();
  const ToolResult apart = krzdata({"check", "--data-dir", s, "--trans-dir", s});
  EXPECT_EQ(apart.status, 0) << apart.out;
  EXPECT_EQ(apart.err.rfind("krzdata: note: today's date not judged: ", 0), 0u) << apart.err;
  const ToolResult given =
      krzdata({"check", "--data-dir", s, "--trans-dir", s, "--today", "023092"});
  EXPECT_EQ(given.status, 1) << given.out;
  EXPECT_NE(given.out.find("DT: hand-over file --today: today's date must be a date MMDDYY"),
            std::string::npos)
      << given.out;
  EXPECT_EQ(krzdata({"check", s}).err.find("note: "), std::string::npos);
}

// generate makes only stations whose dates krz takes.
TEST(CheckAgreesWithKrz, GenerateTakesTheDatesKrzTakes) {
  TempDir dir;
  for (const char* option : {"--today", "--last-purge"}) {
    for (const char* date : {"132092", "023093", "12/1/92"}) {
      SCOPED_TRACE(std::string(option) + " " + date);
      const ToolResult r =
          krzdata({"generate", (dir / "s").string(), "--patients", "2", option, date});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(std::string(option) + " is a date MMDDYY"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir / "s" / "PMAS"));
    }
  }
  // February 29 of a leap year is a date.
  EXPECT_EQ(
      krzdata({"generate", (dir / "s").string(), "--patients", "2", "--today", "022992"}).status,
      0);
}

}  // namespace
}  // namespace krz::testing
