// krzdata's command line as an administrator meets it: the versions, a
// mistyped command named with the one meant, the exit statuses a script
// tells a sound station from a damaged one and from a check that could not
// be made by, and the JSON lines of check and archive list read back by a
// JSON reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "krz_station.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  for (const std::string& line : lines_of(text)) lines.push_back(json::parse(line));
  return lines;
}

// The station with patient 1's head link naming a record TRANSREC does not
// have: a defect a full purge refuses.
void break_first_chain(const fs::path& station) {
  const ToolResult pmas = krzdata({"dump", "--fields", (station / "PMAS").string()});
  ASSERT_EQ(pmas.status, 0) << pmas.err;
  std::string changed;
  bool broken = false;
  for (json line : json_lines(pmas.out)) {
    if (!broken && line["record"] != 1 && line.contains("fields") &&
        line["fields"]["head_link"] != "0000000") {
      line["fields"]["head_link"] = "0999999";
      broken = true;
    }
    changed += line.dump() + "\n";
  }
  ASSERT_TRUE(broken);
  const ToolResult load = krzdata({"load", "--fields", (station / "PMAS").string()}, changed);
  ASSERT_EQ(load.status, 0) << load.err;
}

TEST(KrzdataCommandLine, VersionsAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // the whole standard output; a part of the error output
  };
  const Case cases[] = {
      {{"--version"}, 0, "krzdata 3.5.0 (KRZ-3.5:11/24/92)\n", ""},
      {{"chek"}, 2, "", "krzdata: unknown command 'chek' (did you mean 'check'?)\n"},
      {{"reapir", "/tmp"}, 2, "", "krzdata: unknown command 'reapir' (did you mean 'repair'?)\n"},
      {{"bogus"}, 2, "", "krzdata: unknown command 'bogus'\n"},
      {{"archive", "lsit"},
       2,
       "",
       "krzdata archive: unknown command 'lsit' (did you mean 'list'?)"},
      {{"handover", "shwo"},
       2,
       "",
       "krzdata handover: unknown command 'shwo' (did you mean 'show'?)"},
      // An option is the parser's to judge, and named as every error is.
      {{"--bogus"}, 2, "", "krzdata: "},
      {{}, 2, "", "krzdata: A subcommand is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const ToolResult r = krzdata(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // No close name, no guess.
    if (c.args == std::vector<std::string>{"bogus"}) {
      EXPECT_EQ(r.err.find("did you mean"), r.err.npos);
    }
  }
  const ToolResult krz = run_program(KRZ_BINARY, {"--version"});
  EXPECT_EQ(krz.status, 0);
  EXPECT_EQ(krz.out, "krz 3.5.0 (KRZ-3.5:11/24/92)\n");
}

TEST(KrzdataCommandLine, ExitStatusesTellSoundFromDamagedFromNotChecked) {
  TempDir dir;
  const fs::path sound = dir / "sound", damaged = dir / "damaged";
  generate(sound, 20);
  generate(damaged, 20);
  break_first_chain(damaged);
  const std::string missing = (dir / "nonexistent").string(), file = (sound / "PMAS").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of the error output
  };
  const Case cases[] = {
      {{"check", sound.string()}, 0, ""},
      {{"check", damaged.string()}, 1, ""},
      {{"check", missing}, 2, "krzdata: no directory " + missing},
      {{"check", file}, 2, "krzdata: " + file + " is not a directory"},
      {{"check", sound.string(), "--trans-dir", missing}, 2, "no directory " + missing},
      {{"repair", missing}, 2, "no directory " + missing},
      {{"archive", "restore", file, "--patient", "1"}, 2, "is not a directory"},
      {{"log", missing}, 2, "no directory " + missing},
      {{"archive", "list", file}, 2, "is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ToolResult r = krzdata(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Nothing was looked for inside a path that is no directory.
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(KrzdataCommandLine, CheckJsonHoldsEachFindingAndTheVerdict) {
  TempDir dir;
  const fs::path worn = dir / "worn", damaged = dir / "damaged", unwalked = dir / "unwalked";
  generate(worn, 40, 7, {"--stray-marks", "25", "--wrong-tails", "25"});
  generate(damaged, 40);
  break_first_chain(damaged);
  // No DATES, and a last full purge after today: the chains are not walked.
  generate(unwalked, 40, 7, {"--last-purge", "120292", "--last-purge-after-today"});
  fs::remove(unwalked / "DATES");
  for (const fs::path& station : {worn, damaged, unwalked}) {
    SCOPED_TRACE(station.filename().string());
    const ToolResult text = krzdata({"check", station.string()});
    const ToolResult r = krzdata({"check", station.string(), "--json"});
    EXPECT_EQ(r.status, text.status);
    const std::vector<json> lines = json_lines(r.out);
    ASSERT_FALSE(lines.empty());
    // A line of the JSON for each line of the text, in the same order; a
    // heading naming the directories is the script's own to know.
    std::vector<std::string> text_lines = lines_of(text.out);
    ASSERT_FALSE(text_lines.empty());
    if (text_lines[0].rfind("station: ", 0) == 0) text_lines.erase(text_lines.begin());
    ASSERT_EQ(lines.size(), text_lines.size());
    std::size_t defects = 0, notices = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const json& line = lines[i];
      for (const char* member : {"kind", "who", "what", "pmas_record", "file", "record"}) {
        EXPECT_TRUE(line.contains(member)) << member << " in " << line;
      }
      const bool notice = line["kind"] == "notice";
      EXPECT_TRUE(notice || line["kind"] == "defect") << line;
      (notice ? notices : defects) += 1;
      // The text's line, word for word.
      const std::string words =
          line["who"].get<std::string>() + ": " + line["what"].get<std::string>();
      EXPECT_EQ(text_lines[i], notice ? "notice: " + words : words);
    }
    const json& verdict = lines.back();
    EXPECT_EQ(verdict["verdict"], defects == 0 ? "sound" : "defects");
    EXPECT_EQ(verdict["defects"], defects);
    EXPECT_EQ(verdict["notices"], notices);
    EXPECT_EQ(verdict["walked"], station != unwalked);
    EXPECT_EQ(verdict.contains("patients"), station != unwalked);
    EXPECT_EQ(r.status, defects == 0 ? 0 : 1);
  }
  // The broken head: the patient's record and the value at fault.
  const std::vector<json> broken = json_lines(krzdata({"check", damaged.string(), "--json"}).out);
  ASSERT_EQ(broken.back()["defects"], 1);
  EXPECT_EQ(broken[0]["file"], "PMAS");
  EXPECT_EQ(broken[0]["record"], broken[0]["pmas_record"]);
  EXPECT_GT(broken[0]["pmas_record"], 1);
}

TEST(KrzdataCommandLine, ArchiveListJsonHoldsOneObjectPerArchive) {
  TempDir dir;
  KrzStation station(dir / "s", 30);
  fs::create_directory(station / "krz-archive");
  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  write_bytes(station / "krz-archive" / "20000101-000000-quick.jsonl.gz", "not compressed");
  const ToolResult table = krzdata({"archive", "list", station.dir().string()});
  const ToolResult r = krzdata({"archive", "list", station.dir().string(), "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.status, table.status);
  const std::vector<json> lines = json_lines(r.out);
  const std::vector<std::string> rows = lines_of(table.out);
  ASSERT_EQ(lines.size() + 1, rows.size());  // the table has its heading
  std::size_t damaged = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json& a = lines[i];
    SCOPED_TRACE(a.dump());
    // The table's row, from the same values.
    const std::string& row = rows[i + 1];
    EXPECT_EQ(row.substr(0, a["when"].get<std::string>().size()), a["when"]);
    const std::string mode = std::string(" ").append(a["mode"].get<std::string>()).append(" ");
    EXPECT_NE(row.find(mode), std::string::npos);
    EXPECT_EQ(row.substr(row.size() - a["file"].get<std::string>().size()), a["file"]);
    if (a["damaged"].is_null()) {
      EXPECT_GT(a["records"].get<int>(), 0);
      EXPECT_GT(a["patients"].get<int>(), 0);
      EXPECT_TRUE(fs::exists(station / "krz-archive" / a["file"].get<std::string>()));
    } else {
      ++damaged;
      EXPECT_EQ(a["file"], "20000101-000000-quick.jsonl.gz");
      EXPECT_TRUE(a["records"].is_null());
    }
  }
  EXPECT_EQ(damaged, 1u);
  EXPECT_GE(lines.size(), 2u);
}

// A station generate refuses leaves nothing: not the directory it would
// have made, nor a lock in one that was there.
TEST(KrzdataGenerate, ARefusedStationLeavesNothing) {
  TempDir dir;
  const fs::path made = dir / "new" / "station", there = dir / "there";
  fs::create_directory(there);
  const std::vector<std::string> refusals[] = {
      // More transactions than two files of six-digit links hold.
      {"--patients", "1000000", "--transactions-per-patient", "5000"},
      // The last full purge after today.
      {"--patients", "10", "--today", "120192", "--last-purge", "120193"},
      {"--patients", "10", "--today", "060192", "--last-purge", "060292"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal[1] + " " + refusal.back());
    for (const fs::path& station : {made, there}) {
      std::vector<std::string> args = {"generate", station.string()};
      args.insert(args.end(), refusal.begin(), refusal.end());
      const ToolResult r = krzdata(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("krzdata: "), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_TRUE(fs::is_empty(there));
  }
  const ToolResult dates = krzdata({"generate", made.string(), "--patients", "10", "--today",
                                    "120192", "--last-purge", "120193"});
  EXPECT_NE(dates.err.find("--last-purge 120193 lies after --today 120192"), std::string::npos)
      << dates.err;
}

// A last full purge after today: krz counts days that make no sense, check
// says so in a notice and preview in words.
TEST(KrzdataCheck, ALastFullPurgeAfterTodayIsANotice) {
  struct Case {
    std::string today, last_purge, counted, purge;
  };
  const Case cases[] = {
      {"120192", "120193", "the next run counts 367 days (it takes today for a later year)",
       "full"},
      {"010192", "053092", "the next run counts -149 days", "quick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_purge);
    TempDir dir;
    generate(dir.path(), 10, 7,
             {"--today", c.today, "--last-purge", c.last_purge, "--last-purge-after-today"});
    // It keeps an archive: the records its next full purge drops are no notice.
    fs::create_directory(dir.path() / "krz-archive");
    const ToolResult r = krzdata({"check", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string notice = "notice: IFKRZ: the last full purge " + c.last_purge +
                               " lies after today " + c.today + ": " + c.counted + " and makes a " +
                               c.purge + " purge\n";
    EXPECT_NE(r.out.find(notice), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 1 notice"), std::string::npos) << r.out;
    const ToolResult preview = krzdata({"preview", dir.path().string()});
    EXPECT_NE(preview.out.find("The last full purge " + c.last_purge + " lies after today " +
                               c.today + ": krz "),
              std::string::npos)
        << preview.out << preview.err;
  }
  // Dates in order, also across the step from 99 to 00: no notice.
  for (const auto& [today, last_purge] :
       {std::pair{"120192", "010192"}, {"010100", "123199"}, {"120192", "120192"}}) {
    TempDir dir;
    generate(dir.path(), 10, 7, {"--today", today, "--last-purge", last_purge});
    EXPECT_EQ(krzdata({"check", dir.path().string()}).out.find("lies after today"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace krz::testing
