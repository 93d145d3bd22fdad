// krzdata handover: show reads the hand-over file without taking it away;
// write refuses a value of the wrong type for its slot; move-to points a
// copy's hand-over file at the copy, so that a purge of the copy leaves the
// original as it was.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "linkage/common_area.hpp"
#include "purge/program_slots.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// Checks krzdata handover in both directions, starting from a hand-over file that the program's
// own write_common produces. The sample sets a few slots of each type, among them a control
// character, negative numbers and the last slot, 50. Tests then pass the file through show, feed
// show's JSON back to write, or spoil the input or the bytes and look for the message. After a
// refusal they compare the file's bytes or its presence, since neither command may destroy a file
// it rejects.
void write_sample(const fs::path& path) {
  PurgeCommonArea area;
  area.today_date() = StringVar("120192");
  area.data_dir() = StringVar("/station/data/");
  area.clear_screen_seq() = StringVar("\x1b[2J");
  area.cursor_swap() = 1;
  area.integer(5) = -5;
  area.decimal(50) = text_to_decimal("-0.125");
  write_common(area, path.string());
}

// Comparing bytes after the round trip covers the slots that write_sample leaves unset as well,
// because show lists all 50.
TEST(KrzdataHandover, ShowWriteRoundTripKeepsTheFileInPlace) {
  TempDir dir;
  const fs::path original = dir / "qzcommon.$$$";
  write_sample(original);
  const std::string bytes = read_bytes(original);
  const ToolResult show = krzdata({"handover", "show", original.string()});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(read_bytes(original), bytes);

  const auto json = nlohmann::json::parse(show.out);
  ASSERT_EQ(json["slots"].size(), 50u);
  // The array counts from 0 and slots from 1, so slots[29] is slot 30. Whole objects are compared,
  // which also shows that slot 5, having no name, carries no "name" member.
  EXPECT_EQ(json["slots"][0],
            nlohmann::json({{"slot", 1}, {"name", "today_date"}, {"s", "120192"}}));
  EXPECT_EQ(json["slots"][29]["s"], "\x1b[2J");
  EXPECT_EQ(json["slots"][36], nlohmann::json({{"slot", 37}, {"name", "cursor_swap"}, {"i", 1}}));
  EXPECT_EQ(json["slots"][4], nlohmann::json({{"slot", 5}, {"i", -5}}));
  EXPECT_EQ(json["slots"][49]["b"], "-0.125");

  const fs::path copy = dir / "copy";
  ASSERT_EQ(krzdata({"handover", "write", copy.string()}, show.out).status, 0);
  EXPECT_EQ(read_bytes(copy), bytes);
}

// The default path is QZSTR, then "qzcommon.$", then QZCNUM; with 07 that gives qzcommon.$07 in
// the directory. QZSTR brings its own closing slash.
TEST(KrzdataHandover, DefaultPathComesFromQzstrAndQzcnum) {
  TempDir dir;
  write_sample(dir / "qzcommon.$07");
  const ToolResult show =
      krzdata({"handover", "show"}, "", {"QZSTR=" + dir.path().string() + "/", "QZCNUM=07"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("/station/data/"), std::string::npos);
}

TEST(KrzdataHandover, WriteRefusesWrongTypesAndLeavesTheFile) {
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {R"({"slots":[{"slot":4,"s":"7"}]})", "slot 4 (error_line) holds an integer"},
      {R"({"slots":[{"name":"today_date","i":1}]})", "slot 1 (today_date) holds a string"},
      {R"({"slots":[{"slot":50,"i":1}]})", "slot 50 holds a Decimal"},
      {R"({"slots":[{"slot":51,"i":1}]})", "from 1 to 50"},
      {R"({"slots":[{"slot":2,"name":"today_date","s":""}]})", "slot 2 is not named"},
      {R"({"slots":[{"slot":2,"s":""},{"slot":2,"s":""}]})", "given twice"},
      // A member given twice would keep the last and drop the first.
      {R"({"slots":[{"slot":2,"s":"a"}],"slots":[]})", R"(member "slots" is given twice)"},
      {R"({"slots":[{"slot":2,"s":"a","s":"b"}]})", R"(member "s" is given twice)"},
      {R"({"slots":[]} x)", "not JSON"},
      {R"({"slots":[{"slot":4,"i":9e999999999}]})", "not JSON"},  // beyond the parser's range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    const fs::path file = dir / "qzcommon.$$$";
    write_sample(file);
    const std::string before = read_bytes(file);
    const ToolResult r = krzdata({"handover", "write", file.string()}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(file), before);
  }
}

TEST(KrzdataHandover, ShowReportsADamagedFile) {
  TempDir dir;
  write_sample(dir / "h");
  std::string bytes = read_bytes(dir / "h");
  bytes.pop_back();  // the trailer
  write_bytes(dir / "h", bytes);
  const ToolResult r = krzdata({"handover", "show", (dir / "h").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("trailer"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "h"));
}

// The tool reads the file with krz's own parser: what krz refuses, the tool
// refuses with the same words, arrays and go-records included.
TEST(KrzdataHandover, ShowReportsTheDamageAsKrzDoes) {
  TempDir dir;
  write_sample(dir / "sample");
  const std::string sample = read_bytes(dir / "sample");
  // A go-record is "G", a two-byte length with the low byte first, then the name. Bytes 00 40
  // therefore announce 16384 characters, and "G\x05" ends inside the length. append(sample, 1)
  // copies the sample from its second byte on, so "A" replaces the type byte of slot 1. Dropping
  // three bytes reaches past the trailer into slot 50.
  const struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {std::string("G\x00\x40", 3) + sample, "go-record name too long"},
      {"G\x05", "go-record cut short"},
      {std::string("A").append(sample, 1), "array record at slot 1, which holds a string"},
      {sample.substr(0, sample.size() - 3), "value cut short at slot 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_bytes(dir / "h", c.bytes);
    const ToolResult r = krzdata({"handover", "show", (dir / "h").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged hand-over file: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(dir / "h"), c.bytes);
  }
}

TEST(KrzdataHandover, ShowGivesTheGoRecord) {
  TempDir dir;
  write_sample(dir / "sample");
  // The length 9 is given explicitly because the literal contains a zero byte, at which the string
  // would otherwise end: one byte for "G", two for the length 6, six for the name. The slots
  // follow it unchanged and still start at slot 1.
  write_bytes(dir / "h", std::string("G\x06\x00ZAMENU", 9) + read_bytes(dir / "sample"));
  const ToolResult r = krzdata({"handover", "show", (dir / "h").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["go_record"], "ZAMENU");
  EXPECT_EQ(json["slots"][0]["s"], "120192");
}

// Every file under the directory with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().string()] = read_bytes(entry.path());
  }
  return files;
}

// A generated station beside its stand-in programs, and a copy of it made as
// an administrator makes one (cp -a): the copy's hand-over file still names
// the original's directories.
struct CopiedStation {
  TempDir dir;
  fs::path original = dir / "s";
  fs::path copy = dir / "s-copy";
  fs::path programs = dir / "programs";

  CopiedStation() {
    fs::create_directories(programs);
    for (const char* name : {"ZAMENU", "ZAFAIL"}) {
      write_bytes(programs / name, "#!/bin/sh\nexit 0\n");
      fs::permissions(programs / name, fs::perms::owner_all);
    }
    generate(original, 40, 3, {"--program-dir", programs.string() + "/"});
    fs::copy(original, copy, fs::copy_options::recursive);
  }
  ToolResult run_krz_on_copy() const {
    return run_program(KRZ_BINARY, {}, "", {"QZSTR=" + copy.string() + "/", "QZCNUM"});
  }
  std::string slot(const std::string& name) const {
    const ToolResult show = krzdata({"handover", "show", (copy / "qzcommon.$$$").string()});
    const nlohmann::json handover = nlohmann::json::parse(show.out);
    for (const auto& entry : handover["slots"]) {
      if (entry.value("name", "") == name) return entry["s"];
    }
    return "";
  }
};

TEST(KrzdataHandover, MoveToMakesAWorkingCopyWhosePurgeLeavesTheOriginalAsItWas) {
  CopiedStation s;
  const std::string original = s.original.string() + "/", copy = s.copy.string() + "/";
  // Before the move, the preview of the copy names the original's directories.
  const ToolResult unmoved = krzdata({"preview", s.copy.string()});
  ASSERT_EQ(unmoved.status, 0) << unmoved.err;
  EXPECT_EQ(lines_of(unmoved.out)[0], "station: data, transactions, status " + original);

  const ToolResult moved = krzdata({"handover", "move-to", s.copy.string()});
  ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
  EXPECT_NE(moved.out.find("data_dir: " + original + " -> " + copy), std::string::npos)
      << moved.out;
  for (const char* name : {"status_dir", "data_dir", "trans_dir"}) EXPECT_EQ(s.slot(name), copy);
  EXPECT_EQ(s.slot("program_dir"), s.programs.string() + "/");  // not under the station
  EXPECT_EQ(s.slot("today_date"), "120192");
  // A second move finds nothing left to move and changes nothing.
  const std::string handover = read_bytes(s.copy / "qzcommon.$$$");
  EXPECT_EQ(krzdata({"handover", "move-to", s.copy.string()}).status, 0);
  EXPECT_EQ(read_bytes(s.copy / "qzcommon.$$$"), handover);

  const auto original_files = snapshot(s.original);
  const std::string transrec = read_bytes(s.copy / "TRANSREC");
  ASSERT_EQ(s.run_krz_on_copy().status, 0);
  EXPECT_EQ(snapshot(s.original), original_files) << "the purge of the copy changed the original";
  EXPECT_NE(read_bytes(s.copy / "TRANSREC"), transrec) << "the copy was not purged";
  const auto line = nlohmann::json::parse(lines_of(read_bytes(s.copy / "KRZLOG")).back());
  EXPECT_EQ(line["directories"], nlohmann::json({{"status", copy},
                                                 {"data", copy},
                                                 {"trans", copy},
                                                 {"programs", s.programs.string() + "/"}}));
}

// What move-to moves: only what lies under the old directory, named by
// --from where the status directory is not the station's; with no slot
// under it the file is left as it was, with status 1.
TEST(KrzdataHandover, MoveToMovesOnlyWhatLiesUnderTheOldDirectory) {
  CopiedStation s;
  const fs::path handover = s.copy / "qzcommon.$$$";
  PurgeCommonArea area;
  area.today_date() = StringVar("120192");
  area.program_dir() = StringVar(s.programs.string() + "/");
  area.status_dir() = StringVar("/elsewhere/status/");
  area.data_dir() = StringVar(s.original.string() + "/data/");
  area.trans_dir() = StringVar(s.original.string() + "/");
  write_common(area, handover.string());
  const std::string bytes = read_bytes(handover);

  const ToolResult none =
      krzdata({"handover", "move-to", s.copy.string(), "--from", (s.dir / "other").string()});
  EXPECT_EQ(none.status, 1) << none.out << none.err;
  EXPECT_EQ(read_bytes(handover), bytes);

  const ToolResult from =
      krzdata({"handover", "move-to", s.copy.string(), "--from", s.original.string()});
  ASSERT_EQ(from.status, 0) << from.out << from.err;
  EXPECT_EQ(s.slot("data_dir"), s.copy.string() + "/data/");
  EXPECT_EQ(s.slot("trans_dir"), s.copy.string() + "/");
  EXPECT_EQ(s.slot("status_dir"), "/elsewhere/status/");
  EXPECT_EQ(s.slot("program_dir"), s.programs.string() + "/");
  EXPECT_EQ(krzdata({"handover", "move-to", (s.dir / "nowhere").string()}).status, 1);
}

}  // namespace
}  // namespace krz::testing
