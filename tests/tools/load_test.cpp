// krzdata load: good input becomes the file; a bad line is named and the
// file stays exactly as it was.
#include <gtest/gtest.h>

#include "runtime/channels.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// Loads through the tool, then reads back through Channels, the runtime's own reader, so a mistake
// shared by load and dump can't hide itself.
TEST(KrzdataLoad, WritesRecordsThatTheChannelsReadBack) {
  TempDir dir;
  // Record 2 comes before record 1, a blank line stands between them, and the members of the
  // second line are swapped: load has to place records by number, skip the blank line and accept
  // either member order.
  const std::string input =
      "{\"record\": 2, \"values\": [{\"s\": \"caf\xC3\xA9\\u0000\"}, {\"i\": -32768}, {\"b\": "
      "\"0012.50\"}]}\n"
      "\n"
      "{\"values\": [], \"record\": 1}\n";
  const ToolResult r =
      krzdata({"load", (dir / "BILLING").string(), "--record-length", "30"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  Channels channels;
  channels.open(make_temp((dir / "BILLING").string()), 30, 1);
  // Two records from three lines of input: the blank line takes no record number, and record 1
  // counts though it has no values.
  EXPECT_EQ(channels.record_count(1), 2);
  StringVar text;
  std::int16_t n = 0;
  Decimal x;
  // The letters of "sib" pair with the variables in order: string, 16-bit integer, Decimal.
  channels.read_record(1, 2, "sib", {text, n, x});
  // The two UTF-8 bytes C3 A9 of the input are the single byte E9 in the file. The explicit length
  // 5 keeps the trailing zero byte in the comparison; without it the view would end after four
  // characters.
  EXPECT_EQ(text.view(), std::string_view("caf\xE9\0", 5));
  // The lowest value a 16-bit integer holds, so the bottom of the range is accepted.
  EXPECT_EQ(n, -32768);
  // The number is kept, not its spelling: "0012.50" comes back without its outer zeros.
  EXPECT_EQ(decimal_to_plain_text(x), "12.5");
}

TEST(KrzdataLoad, SequentialFileReadsBackValueByValue) {
  TempDir dir;
  const ToolResult r =
      krzdata({"load", (dir / "IFKRZ").string()}, "{\"values\":[{\"s\":\"010192\"},{\"i\":45}]}\n");
  ASSERT_EQ(r.status, 0) << r.err;
  Channels channels;
  // Opened with record length 0, where the record file above gave 30: a sequential file is read
  // value by value, with no record number.
  channels.open(make_temp((dir / "IFKRZ").string()), 0, 1);
  StringVar date;
  std::int16_t interval = 0;
  channels.read(1, "si", {date, interval});
  EXPECT_EQ(date.view(), "010192");
  EXPECT_EQ(interval, 45);
}

TEST(KrzdataLoad, BadLineIsNamedAndTheFileIsLeftAsItWas) {
  // Valid by itself and the holder of record 1, which the duplicate case below depends on. It also
  // puts every failure after a line that load has already accepted.
  const std::string good = "{\"record\":1,\"values\":[{\"b\":\"1\"}]}\n";
  struct Case {
    std::string line;  // goes in as line 2, after a good line
    std::string message;
  } cases[] = {
      {"{\"record\":1,", "not JSON"},
      {"{\"record\":1,\"values\":[{\"b\":\"2\"}]}", "record 1 is given twice (first on line 1)"},
      {"{\"record\":0,\"values\":[]}", "\"record\" is a record number"},
      // One line must not make a file of gigabytes.
      {"{\"record\":10000000,\"values\":[]}", "from 1 to 9999999"},
      {"{\"values\":[]}", "member \"record\" missing"},
      {"{\"record\":2,\"values\":[],\"extra\":1}", "unknown member \"extra\""},
      {"{\"record\":2,\"values\":[{\"i\":32768}]}", "from -32768 to 32767"},
      {"{\"record\":2,\"values\":[{\"b\":12}]}", "takes its number as a string"},
      {"{\"record\":2,\"values\":[{\"b\":\"1e3\"}]}", "plain notation"},
      // Fifteen significant digits: a Decimal keeps fourteen.
      {"{\"record\":2,\"values\":[{\"b\":\"123456789012345\"}]}", "holds exactly"},
      {"{\"record\":2,\"values\":[{\"s\":\"\\u0100\"}]}", "beyond U+00FF"},
      {"{\"record\":2,\"values\":[{\"x\":1}]}", "unknown value type \"x\""},
      {"{\"record\":2,\"values\":[{\"b\":\"1\"},{\"b\":\"2\"}]}",
       "take 18 bytes, a record holds 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh directory for each case, so that the count of entries at the end sees this case's
    // leavings alone.
    TempDir dir;
    const fs::path file = dir / "BILLING";
    // One record of ten bytes. The length is passed because the last byte is zero, and a plain C
    // string would stop before it and give nine. One "b" value takes 9 bytes and fits; two take
    // 18, which the last case relies on.
    write_bytes(file, std::string("B\x01\x02\x03\x04\x05\x06\x07\x08\0", 10));
    const std::string before = read_bytes(file);
    const ToolResult r = krzdata({"load", file.string()}, good + c.line + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(file), before);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(KrzdataLoad, SequentialLineNeedsValuesAndNoRecordNumber) {
  TempDir dir;
  const ToolResult empty = krzdata({"load", (dir / "IFKRZ").string()}, "{\"values\":[]}\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("at least one value"), std::string::npos) << empty.err;
  // The value itself is good, so the record number is the one thing left to refuse.
  const ToolResult numbered =
      krzdata({"load", (dir / "IFKRZ").string()}, "{\"record\":1,\"values\":[{\"i\":1}]}\n");
  EXPECT_NE(numbered.err.find("unknown member \"record\""), std::string::npos) << numbered.err;
  // Holds for both loads above: a refused load doesn't create a file that wasn't there.
  EXPECT_FALSE(fs::exists(dir / "IFKRZ"));
}

// A sequential file has no slot to bound its strings; a string variable does.
TEST(KrzdataLoad, StringLongerThanAVariableHoldsIsABadLine) {
  TempDir dir;
  // One character over the limit of 16383. The integer after it is valid, so only the string can
  // be at fault.
  const std::string line =
      "{\"values\":[{\"s\":\"" + std::string(16384, 'x') + "\"},{\"i\":30}]}\n";
  const ToolResult r = krzdata({"load", (dir / "IFKRZ").string()}, line);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("at most 16383 characters"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "IFKRZ"));
}

// The parser alone keeps the last of a repeated member: a line giving
// "values" twice would empty the record. Every level is checked, and any
// member load does not know is named as well.
TEST(KrzdataLoad, MemberGivenTwiceOrUnknownIsRefusedAtEveryLevel) {
  // The cases cover the top level, a value inside "values" or "more", and the names inside
  // "fields". With "fields" given, "values" counts as unknown, and "more" carries the values that
  // follow the named ones.
  struct Case {
    std::string line;  // goes in as line 2 of ACCOUNTS, loaded by field names
    std::string message;
  } cases[] = {
      {R"({"record":2,"values":[{"i":5},{"s":"AC1"}],"values":[]})",
       R"(member "values" is given twice)"},
      {R"({"record":2,"record":3,"values":[{"i":5},{"s":"AC1"}]})",
       R"(member "record" is given twice)"},
      {R"({"record":2,"values":[{"i":5,"i":6},{"s":"AC1"}]})",
       R"(member "i" is given twice (in "values"))"},
      {R"({"record":2,"fields":{"account_value":5,"account_value":6},"more":[{"s":"AC1"}]})",
       R"(member "account_value" is given twice (in "fields"))"},
      {R"({"record":2,"fields":{"account_value":5},"more":[{"s":"AC1","s":"AC2"}]})",
       R"(member "s" is given twice (in "more"))"},
      {R"({"record":2,"values":[{"i":5},{"s":"AC1"}],"note":1})", R"(unknown member "note")"},
      {R"({"record":2,"fields":{"account_value":5},"values":[]})", R"(unknown member "values")"},
      {R"({"record":2,"values":[{"i":5,"x":6},{"s":"AC1"}]})", R"(unknown value type "x")"},
      {R"({"record":2,"fields":{"account_value":5,"colour":1},"more":[{"s":"AC1"}]})",
       R"(unknown field "colour")"},
      {R"({"record":2,"fields":{"account_value":5},"more":[{"s":"AC1","x":1}]})",
       R"(unknown value type "x")"},
  };
  TempDir dir;
  // One station serves every case, since each refusal must leave ACCOUNTS byte for byte as it was.
  generate(dir / "s", 3);
  const fs::path accounts = dir / "s" / "ACCOUNTS";
  const std::vector<std::string> dump = lines_of(krzdata({"dump", accounts.string()}).out);
  // Stops the test here if the dump is short, because dump[0] and dump[2] are indexed below.
  ASSERT_EQ(dump.size(), 3u);
  const std::string before = read_bytes(accounts);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The bad line takes the place of the second of three, so the input still has as many lines as
    // the file has records and isn't merely a shortened dump.
    const std::string input = dump[0] + "\n" + c.line + "\n" + dump[2] + "\n";
    const ToolResult r = krzdata({"load", "--fields", accounts.string()}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(accounts), before);
    // Checked before any load in this test succeeds, since a load that replaces a file makes this
    // folder.
    EXPECT_FALSE(fs::exists(dir / "s" / "krzdata-backup"));
  }
  // The same line with each member once loads, in either form.
  for (const std::string line :
       {R"({"record":2,"values":[{"i":5},{"s":"AC1"}]})",
        R"({"more":[{"s":"AC1"}],"fields":{"account_value":5},"record":2})"}) {
    SCOPED_TRACE(line);
    const std::string input = dump[0] + "\n" + line + "\n" + dump[2] + "\n";
    const ToolResult r = krzdata({"load", "--fields", accounts.string()}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    // Dumped without field names, so both forms must come out as the same line: account_value 5 is
    // the first value, and the string from "more" follows it.
    EXPECT_EQ(lines_of(krzdata({"dump", accounts.string()}).out)[1],
              R"({"record":2,"values":[{"i":5},{"s":"AC1"}]})");
  }
}

}  // namespace
}  // namespace krz::testing
