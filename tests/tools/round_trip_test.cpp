// dump and load of generated stations: what dump writes, load writes back
// byte for byte; the same seed gives the same station.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "runtime/channels.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// Runs the krzdata program on stations generated in temporary directories and judges it by its
// exit status, its output and the bytes it leaves on disk. Dump output is fed back through load,
// or parsed as JSON to look into single records. Where a test needs contents that generate doesn't
// choose, it writes the file itself, through Channels or as raw bytes, and closes it before
// krzdata reads it.
const char* const kStationFiles[] = {"PMAS", "DATES", "ACCOUNTS", "TRANSREC", "TRANSRC2", "IFKRZ"};

TEST(KrzdataRoundTrip, DumpLoadDumpGivesTheSameOutputAndBytes) {
  TempDir dir;
  generate(dir / "station", 40);
  for (const char* name : kStationFiles) {
    SCOPED_TRACE(name);
    const fs::path original = dir / "station" / name;
    const ToolResult first = krzdata({"dump", original.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_FALSE(first.out.empty());
    // The copy keeps the bare name, so its record length comes from the catalogue too.
    fs::create_directories(dir / "copy");
    const fs::path copy = dir / "copy" / name;
    const ToolResult load = krzdata({"load", copy.string()}, first.out);
    ASSERT_EQ(load.status, 0) << load.err;
    // Equal dumps alone would miss a byte that dump doesn't print, so the files themselves are
    // compared as well.
    EXPECT_EQ(krzdata({"dump", copy.string()}).out, first.out);
    EXPECT_EQ(read_bytes(copy), read_bytes(original));
  }
}

TEST(KrzdataGenerate, SameSeedSameBytesOtherSeedOtherBytes) {
  TempDir dir;
  generate(dir / "a", 25, 11);
  generate(dir / "b", 25, 11);
  generate(dir / "c", 25, 12);
  for (const char* name : kStationFiles) {
    EXPECT_EQ(read_bytes(dir / "a" / name), read_bytes(dir / "b" / name)) << name;
  }
  // Only the transactions must differ between seeds 11 and 12; the other files are not compared.
  EXPECT_NE(read_bytes(dir / "a" / "TRANSREC"), read_bytes(dir / "c" / "TRANSREC"));
}

TEST(KrzdataGenerate, StationHasTheCatalogueShape) {
  TempDir dir;
  generate(dir / "s", 300, 5);
  const fs::path s = dir / "s";
  // The header's next free numbers agree with the files.
  const auto header =
      nlohmann::json::parse(lines_of(krzdata({"dump", (s / "PMAS").string()}).out)[0]);
  // Record 1 is the header, so 300 patients fill records 2 to 301 and the next free one is 302.
  EXPECT_EQ(header["values"][2]["b"], "302");
  const auto trans = lines_of(krzdata({"dump", (s / "TRANSREC").string()}).out);
  // No header is counted here: with n transaction records, the next free number is n + 1.
  EXPECT_EQ(header["values"][3]["b"], std::to_string(trans.size() + 1));

  std::set<char> modes;
  int deleted = 0, chainless = 0;
  for (const std::string& line : lines_of(krzdata({"dump", (s / "PMAS").string()}).out)) {
    const auto record = nlohmann::json::parse(line);
    if (record["record"] == 1) continue;
    const std::string text = record["values"][0]["s"];
    // A deleted patient's text is a lone asterisk, too short for the offsets read below, so it
    // must be skipped first.
    if (text == "*") {
      ++deleted;
      continue;
    }
    // The lower bound also covers the reads below, which reach offset 167 at most.
    EXPECT_GE(text.size(), 194u);
    EXPECT_LE(text.size(), 207u);
    // Seven zeros as head link mean that the patient has no transactions.
    if (text.substr(161, 7) == "0000000") ++chainless;
    modes.insert(text[115]);
  }
  // Equality fails on a missing mode and on an unknown one alike.
  EXPECT_EQ(modes, (std::set<char>{'0', '1', '2'}));
  EXPECT_GT(deleted, 0);
  EXPECT_GT(chainless, 0);

  // Both files carry chains, and records follow their layouts.
  const auto first = nlohmann::json::parse(trans[0]);
  EXPECT_EQ(first["values"].size(), 7u);
  const auto second =
      nlohmann::json::parse(lines_of(krzdata({"dump", (s / "TRANSRC2").string()}).out)[0]);
  EXPECT_EQ(second["values"].size(), 9u);
  const ToolResult check = krzdata({"check", s.string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(fs::exists(s / "qzcommon.$$$"));
}

TEST(KrzdataGenerate, RefusesToReplaceAStationWithoutForce) {
  TempDir dir;
  generate(dir / "s", 5);
  const std::string before = read_bytes(dir / "s" / "PMAS");
  // Asks for 9 patients where 5 exist, so that an unwanted replacement would show in PMAS.
  const ToolResult again = krzdata({"generate", (dir / "s").string(), "--patients", "9"});
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(read_bytes(dir / "s" / "PMAS"), before);
  EXPECT_EQ(krzdata({"generate", (dir / "s").string(), "--patients", "9", "--force"}).status, 0);
}

// ---------------------------------------------------------------------------
// The dump form
// ---------------------------------------------------------------------------

TEST(KrzdataDump, EveryValueKindAndNeverWrittenSlots) {
  TempDir dir;
  {
    Channels channels;
    channels.open_new(make_temp((dir / "DATA").string()), 40, 1);
    // Record 3 only: records 1 and 2 are slots never written.
    std::string bytes = "A\xE9\x01";
    // Appended on its own, because a string built from a literal ends at the first zero byte.
    bytes += '\0';
    // The letters give each value's type, string, integer or decimal, and come back as the keys in
    // the dump.
    channels.write_record(1, 3, "sib",
                          {make_temp(bytes), std::int16_t{-7}, text_to_decimal("-120.50")});
    channels.close(1);
  }
  const ToolResult r = krzdata({"dump", (dir / "DATA").string(), "--record-length", "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"record":1,"values":[]})");
  EXPECT_EQ(lines[1], R"({"record":2,"values":[]})");
  // Byte E9 comes out as U+00E9, two bytes in UTF-8; control bytes are escaped, and -120.50 loses
  // its trailing zero.
  EXPECT_EQ(lines[2],
            "{\"record\":3,\"values\":[{\"s\":\"A\xC3\xA9\\u0001\\u0000\"},{\"i\":-7},{\"b\":\"-"
            "120.5\"}]}");
}

TEST(KrzdataDump, SequentialFileGivesOneLinePerWriteWithTheCatalogueTypes) {
  TempDir dir;
  {
    Channels channels;
    channels.open_new(make_temp((dir / "IFKRZ").string()), 0, 1);
    channels.write(1, "si", {make_temp("010192"), std::int16_t{30}});
    channels.close(1);
    channels.open_new(make_temp((dir / "OTHER").string()), 0, 1);
    // Quotes, a comma and a newline inside one string must neither split the value nor break the
    // output line.
    channels.write(1, "sib", {make_temp("a \"q\",\nb"), std::int16_t{4}, text_to_decimal("0.25")});
    channels.write(1, "s", {make_temp("second")});
    channels.close(1);
  }
  EXPECT_EQ(krzdata({"dump", (dir / "IFKRZ").string()}).out,
            "{\"values\":[{\"s\":\"010192\"},{\"i\":30}]}\n");
  // A file of no known layout: numbers are Decimals, which hold integers too.
  EXPECT_EQ(krzdata({"dump", (dir / "OTHER").string(), "--record-length", "0"}).out,
            "{\"values\":[{\"s\":\"a \\\"q\\\",\\nb\"},{\"b\":\"4\"},{\"b\":\"0.25\"}]}\n"
            "{\"values\":[{\"s\":\"second\"}]}\n");
}

TEST(KrzdataDump, ErrorsNameTheFileAndFail) {
  TempDir dir;
  write_bytes(dir / "ODD", "xyz");
  // One byte more than a single 210-byte record.
  write_bytes(dir / "PMAS", std::string(211, '\0'));
  write_bytes(dir / "BILLING", std::string("Q") + std::string(9, '\0'));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dump", (dir / "ODD").string()}, "give its --record-length"},
      {{"dump", (dir / "MISSING").string(), "--record-length", "10"}, "MISSING"},
      {{"dump", (dir / "PMAS").string()}, "not a whole number of 210-byte records"},
      {{"dump", (dir / "BILLING").string()}, "record 1 is damaged at byte 0"},
  };
  // MISSING is given a record length, so that it fails for the absent file and not for an unknown
  // layout.
  for (const Case& c : cases) {
    const ToolResult r = krzdata(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A command line without a file exits with 2, apart from the 1 given for a file that can't be
  // dumped.
  EXPECT_EQ(krzdata({"dump"}).status, 2);
  EXPECT_EQ(krzdata({"dump", "--help"}).status, 0);
}

}  // namespace
}  // namespace krz::testing
