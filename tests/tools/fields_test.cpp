// dump and load by field names: the fields form gives back the very bytes,
// and a field that does not fit its position is refused by its name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_run.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

const char* const kStationFiles[] = {"PMAS", "DATES", "ACCOUNTS", "TRANSREC", "TRANSRC2", "IFKRZ"};

// The lines of a dump that have the fields form.
int lines_with_fields(const std::string& dump) {
  int count = 0;
  for (const std::string& line : lines_of(dump)) count += json::parse(line).contains("fields");
  return count;
}

TEST(KrzdataFields, DumpLoadDumpGivesTheSameBytesForEveryFile) {
  TempDir dir;
  generate(dir / "station", 40);
  fs::create_directories(dir / "copy");
  for (const char* name : kStationFiles) {
    SCOPED_TRACE(name);
    const fs::path original = dir / "station" / name;
    const ToolResult named = krzdata({"dump", "--fields", original.string()});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_GT(lines_with_fields(named.out), 0) << named.out.substr(0, 300);
    const fs::path copy = dir / "copy" / name;
    const ToolResult load = krzdata({"load", "--fields", copy.string()}, named.out);
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(read_bytes(copy), read_bytes(original));
    EXPECT_EQ(krzdata({"dump", "--fields", copy.string()}).out, named.out);
  }
}

// A deleted patient, a text too short to hold the master mark, a slot never
// written and a transaction of other kinds than its layout's stay in the
// values form, so that their bytes survive a round trip as well.
TEST(KrzdataFields, RecordsOfAnotherShapeKeepTheValuesForm) {
  TempDir dir;
  const std::string input =
      "{\"record\":2,\"values\":[{\"s\":\"*\"}]}\n"
      "{\"record\":3,\"values\":[{\"s\":\"" +
      std::string(193, 'x') + "\"}]}\n" + "{\"record\":5,\"values\":[{\"s\":\"" +
      std::string(194, 'y') + "\"}]}\n";
  ASSERT_EQ(krzdata({"load", (dir / "PMAS").string()}, input).status, 0);
  const auto lines = lines_of(krzdata({"dump", "--fields", (dir / "PMAS").string()}).out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], R"({"record":1,"values":[]})");
  EXPECT_EQ(lines[1], R"({"record":2,"values":[{"s":"*"}]})");
  EXPECT_TRUE(json::parse(lines[2]).contains("values"));
  EXPECT_EQ(lines[3], R"({"record":4,"values":[]})");
  // Exactly long enough: the stretch after the master mark is empty.
  const json five = json::parse(lines[4]);
  EXPECT_EQ(five["fields"]["master_mark"], "yyyyyyy");
  EXPECT_EQ(five["fields"]["text_195"], "");

  const std::string transaction =
      "{\"record\":1,\"values\":[{\"s\":\"a\"},{\"b\":\"1\"},{\"s\":\"b\"},{\"b\":\"2\"},"
      "{\"b\":\"3\"},{\"s\":\"END\"},{\"i\":4}]}";
  ASSERT_EQ(krzdata({"load", (dir / "TRANSREC").string()}, transaction + "\n").status, 0);
  EXPECT_EQ(krzdata({"dump", "--fields", (dir / "TRANSREC").string()}).out, transaction + "\n");
}

TEST(KrzdataFields, ValuesPastTheLayoutAreKeptAsMore) {
  TempDir dir;
  const std::string line = R"({"record":1,"fields":{"account_value":-5},"more":[{"s":"AC0042"}]})";
  ASSERT_EQ(krzdata({"load", "--fields", (dir / "ACCOUNTS").string()}, line + "\n").status, 0);
  EXPECT_EQ(krzdata({"dump", (dir / "ACCOUNTS").string()}).out,
            "{\"record\":1,\"values\":[{\"i\":-5},{\"s\":\"AC0042\"}]}\n");
  EXPECT_EQ(krzdata({"dump", "--fields", (dir / "ACCOUNTS").string()}).out, line + "\n");
}

// A line of a generated station's file with one change made to its fields.
struct BadFields {
  const char* file;
  std::size_t line;  // 0-based line of the dump, or the first line in the fields form after it
  const char* field;
  json value;  // null: the field is left out
  const char* message;
};

TEST(KrzdataFields, FieldThatDoesNotFitIsRefusedByName) {
  TempDir dir;
  generate(dir / "s", 6);
  const BadFields cases[] = {
      {"PMAS", 1, "head_link", "00000012",
       "field \"head_link\" has 8 characters; its position, characters 162 to 168, holds 7"},
      {"PMAS", 1, "mark_mode", "", "field \"mark_mode\" has 0 characters"},
      {"PMAS", 1, "text_117", "EMP", "field \"text_117\" has 3 characters"},
      {"PMAS", 1, "text_195", std::string(14, 'z'),
       "field \"text_195\" runs past the end of the 210-byte record"},
      {"PMAS", 1, "tail_link", nullptr, "field \"tail_link\" missing"},
      {"PMAS", 1, "patient_text", "x",
       "unknown field \"patient_text\" (the fields are text_1, "
       "mark_mode, text_117, head_link, tail_link"},
      {"PMAS", 0, "next_patient", 302, "field \"next_patient\" takes its number as a string"},
      {"DATES", 0, "dates_mark", "100001", "field \"dates_mark\" has 6 characters"},
      {"DATES", 0, "value_2", 40000, "field \"value_2\" takes an integer from -32768 to 32767"},
      {"TRANSREC", 0, "link", "\xC4\x80", "field \"link\" has a character beyond U+00FF"},
      {"TRANSREC", 0, "value_3", std::string(60, 'x'),
       "field \"value_3\" runs past the end of the 65-byte record"},
      {"IFKRZ", 0, "interval", "30", "field \"interval\" takes an integer"},
  };
  for (const BadFields& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.field);
    const fs::path file = dir / "s" / c.file;
    const std::string before = read_bytes(file);
    const auto lines = lines_of(krzdata({"dump", "--fields", file.string()}).out);
    json line;
    for (std::size_t i = c.line; i < lines.size() && !line.contains("fields"); ++i) {
      line = json::parse(lines[i]);
    }
    if (c.value.is_null()) {
      line["fields"].erase(c.field);
    } else {
      line["fields"][c.field] = c.value;
    }
    const ToolResult r = krzdata({"load", "--fields", file.string()}, line.dump() + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 1: " + std::string(c.message)), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(file), before);
  }
}

TEST(KrzdataFields, FieldsNeedTheFlagAndAFileOfTheCatalogue) {
  TempDir dir;
  const std::string line = "{\"fields\":{\"last_full_purge\":\"010192\",\"interval\":30}}\n";
  const ToolResult without = krzdata({"load", (dir / "IFKRZ").string()}, line);
  EXPECT_NE(without.err.find("unknown member \"fields\""), std::string::npos) << without.err;
  write_bytes(dir / "OTHER", std::string(10, '\0'));
  const ToolResult other =
      krzdata({"dump", "--fields", (dir / "OTHER").string(), "--record-length", "10"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("leave out --fields"), std::string::npos) << other.err;
  const ToolResult with = krzdata({"load", "--fields", (dir / "IFKRZ").string()}, line);
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(read_bytes(dir / "IFKRZ"), "\"010192\",30\n");
}

}  // namespace
}  // namespace krz::testing
