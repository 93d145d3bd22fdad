// krzdata load refuses input that would lose records, and every command
// refuses a file that is not a regular file; each refusal leaves the file's
// bytes as they were. A load that replaces a file keeps the old bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_run.hpp"

namespace krz::testing {
namespace {

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

TEST(KrzdataLoadRefusal, InputThatWouldLoseRecordsLeavesTheFileAsItWas) {
  TempDir dir;
  generate(dir / "s", 12);
  const fs::path pmas = dir / "s" / "PMAS";
  const auto lines = lines_of(krzdata({"dump", pmas.string()}).out);
  ASSERT_EQ(lines.size(), 13u);
  std::vector<std::string> one_dropped = lines;
  one_dropped.erase(one_dropped.begin() + 5);  // a filter that failed on one patient
  struct Case {
    const char* what;
    std::string input;
    const char* message;
  } cases[] = {
      {"empty input", "", "standard input holds no records"},
      {"blank lines only", "\n \n", "standard input holds no records"},
      {"a dump that broke off half way", joined(lines, 0, 6), "gives 6 records, "},
      {"one record dropped", joined(one_dropped, 0, one_dropped.size()), "gives 12 records, "},
  };
  const std::string before = read_bytes(pmas);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult r = krzdata({"load", pmas.string()}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(pmas), before);
    EXPECT_FALSE(fs::exists(dir / "s" / "krzdata-backup"));
  }
  // A sequential file counts its lines.
  const fs::path status = dir / "s" / "IFKRZ";
  const std::string status_before = read_bytes(status);
  EXPECT_EQ(krzdata({"load", status.string()}, "").status, 1);
  EXPECT_EQ(read_bytes(status), status_before);
}

// A file that ends in a record cut short (a write a full disk or a power
// loss broke off), or a sequential file whose last line was cut inside a
// value, holds that record too: input that gives the whole records alone,
// as dump gives them, would drop the cut one without a word.
TEST(KrzdataLoadRefusal, ARecordCutShortAtTheEndIsOneTheFileHolds) {
  TempDir dir;
  generate(dir / "s", 12);
  const fs::path pmas = dir / "s" / "PMAS", status = dir / "s" / "IFKRZ";
  const std::string whole_records = krzdata({"dump", pmas.string()}).out;
  const std::string whole_line = krzdata({"dump", status.string()}).out;
  const std::string pmas_bytes = read_bytes(pmas), status_bytes = read_bytes(status);
  struct Case {
    const char* what;
    fs::path file;
    std::string bytes;  // the whole records, then the cut one
    std::string input;
    const char* message;
  } cases[] = {
      {"a patient record cut short", pmas, pmas_bytes + pmas_bytes.substr(210, 50), whole_records,
       "gives 13 records, "},
      {"a line cut inside a number", status, status_bytes + "\"010192\",3", whole_line,
       "gives 1 lines, "},
      {"a line cut inside a string", status, status_bytes + "\"0101", whole_line,
       "gives 1 lines, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(c.file, c.bytes);
    const ToolResult r = krzdata({"load", c.file.string()}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(c.file), c.bytes);
    EXPECT_FALSE(fs::exists(dir / "s" / "krzdata-backup"));
  }
}

TEST(KrzdataLoadRefusal, AllowFewerWritesAndTheBackupHoldsTheOldBytes) {
  TempDir dir;
  generate(dir / "s", 12);
  const fs::path pmas = dir / "s" / "PMAS";
  const std::string before = read_bytes(pmas);
  const auto lines = lines_of(krzdata({"dump", pmas.string()}).out);
  const ToolResult r = krzdata({"load", "--allow-fewer", pmas.string()}, joined(lines, 0, 6));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(pmas).size(), 6u * 210);
  const fs::path kept = kept_path(r.err, "PMAS");
  ASSERT_FALSE(kept.empty()) << r.err;
  EXPECT_EQ(kept.parent_path().parent_path(), dir / "s" / "krzdata-backup");
  EXPECT_EQ(read_bytes(kept), before);
  // A whole dump loads without the option, and keeps a backup of its own.
  const ToolResult whole = krzdata({"load", pmas.string()}, joined(lines, 0, lines.size()));
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(read_bytes(pmas), before);
  EXPECT_NE(kept_path(whole.err, "PMAS"), kept);
}

// A FIFO used to make dump wait for a writer for ever; a directory and a
// FIFO are refused by every command that reads or writes a station file.
TEST(KrzdataRefusal, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  TempDir dir;
  generate(dir / "s", 4);
  const fs::path fifo = dir / "FIFO";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ToolResult dump = krzdata({"dump", fifo.string(), "--record-length", "10"});
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.err.find("not a regular file"), std::string::npos) << dump.err;
  EXPECT_EQ(krzdata({"dump", (dir / "s").string(), "--record-length", "10"}).status, 1);
  const ToolResult load =
      krzdata({"load", fifo.string(), "--record-length", "10"}, "{\"record\":1,\"values\":[]}\n");
  EXPECT_EQ(load.status, 1);
  EXPECT_NE(load.err.find("not a regular file"), std::string::npos) << load.err;
  // check names the refusal krz gives a station whose PMAS is a FIFO.
  fs::remove(dir / "s" / "PMAS");
  ASSERT_EQ(::mkfifo((dir / "s" / "PMAS").c_str(), 0600), 0);
  const ToolResult check = krzdata({"check", (dir / "s").string()});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("not a regular file"), std::string::npos) << check.out;
}

// A binary file read as a sequential file: its bytes reach the message
// escaped, never as control sequences for the terminal.
TEST(KrzdataRefusal, ErrorTextsShowNonPrintableBytesEscaped) {
  TempDir dir;
  const fs::path file = dir / "IFKRZ";
  write_bytes(file, std::string("\x1b[2J\x07\xff\x80z\x01", 9) + "\n");
  const std::string before = read_bytes(file);
  const ToolResult r = krzdata({"dump", file.string()});
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.err.empty());
  for (std::size_t i = 0; i + 1 < r.err.size(); ++i) {
    const auto byte = static_cast<unsigned char>(r.err[i]);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << i << " of " << r.err;
  }
  EXPECT_NE(r.err.find("\\x1B[2J\\x07\\xFF\\x80z\\x01"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(file), before);
}

}  // namespace
}  // namespace krz::testing
