// Tests of sequential files: the text form of IFKRZ and POINTER, rewriting,
// strings of any bytes, the end of data and hand-edited files.
#include <gtest/gtest.h>

#include <string>

#include "expect_error.hpp"
#include "runtime/channels.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::expect_error;
using testing::StationDir;

// Each test plants a file in its own station directory or writes one through a channel, then
// compares the raw bytes or the values read back. The descriptor letters pair up with the values:
// b a decimal, s a string, i a 16-bit integer. A file must be closed before its bytes are compared
// or its channel is opened again. Because channels is declared after dir, it is destroyed first,
// so a channel a test leaves open is gone before the directory object.
class SequentialFileTest : public ::testing::Test {
 protected:
  void open(const std::string& name, int channel = 1) {
    channels.open(ConstString(dir.path(name)), 0, channel);
  }
  // A read that throws skips the close and leaves channel 1 open, so tests that expect a failure
  // open and close the channel themselves.
  void read_status(StringVar& date, std::int16_t& interval) {
    open("IFKRZ");
    channels.read(1, "si", {date, interval});
    channels.close(1);
  }
  StationDir dir;
  Channels channels;
};

// Numbers are written bare and strings in quotes, with each quote inside doubled, so a string of
// one quote becomes four. An empty string still takes its place as a pair of quotes.
TEST_F(SequentialFileTest, WritesOneTextLinePerWrite) {
  channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
  channels.write(14, "bssss",
                 {text_to_decimal("17"), StringVar("0000001"), StringVar("0000003"),
                  StringVar("0000001"), make_temp("")});
  channels.write(14, "ib", {std::int16_t{-5}, text_to_decimal("41.5")});
  channels.write(14, "iibbb",
                 {std::int16_t{-32768}, std::int16_t{32767}, text_to_decimal("-0.000125"),
                  text_to_decimal("1E60"), text_to_decimal("-99999999999999")});
  channels.write(14, "sss", {StringVar("\"say\" \"\"hi\""), StringVar("\""), StringVar("a,b")});
  channels.close(14);
  EXPECT_EQ(dir.read("POINTER"),
            "17,\"0000001\",\"0000003\",\"0000001\",\"\"\n"
            "-5,41.5\n"
            "-32768,32767,-0.000125,0.1E+61,-99999999999999\n"
            "\"\"\"say\"\" \"\"\"\"hi\"\"\",\"\"\"\",\"a,b\"\n");
}

// The new line is as long as the old first one, so the "junk" line would survive if the write only
// overwrote bytes without cutting off the rest.
TEST_F(SequentialFileTest, RewriteLeavesExactlyTheNewValues) {
  dir.write("IFKRZ", "\"010192\",30\n\"junk\",1\n");
  StringVar date;
  std::int16_t interval = 0;
  read_status(date, interval);
  EXPECT_EQ(date.view(), "010192");
  EXPECT_EQ(interval, 30);

  open("IFKRZ");
  channels.write(1, "si", {StringVar("112492"), interval});
  channels.close(1);
  EXPECT_EQ(dir.read("IFKRZ"), "\"112492\",30\n");
}

// In the first case the read takes 1, so the 9 lands where the 2 stood and the 3 is dropped as
// well.
TEST_F(SequentialFileTest, FirstWriteReplacesFromTheReadingPosition) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"1\n2\n3\n", "1\n9\n"},
      {"1,2\n3\n", "1\n9\n"},  // the rest of a line read in part goes too
      {"1", "1\n9\n"},         // a last line without its line break gets one
  };
  for (const Case& c : cases) {
    dir.write("POINTER", c.before);
    open("POINTER", 14);
    std::int16_t n = 0;
    channels.read(14, "i", {n});
    channels.write(14, "i", {std::int16_t{9}});
    channels.close(14);
    EXPECT_EQ(dir.read("POINTER"), c.after) << c.before;
  }
}

// The integer after each string shows that the reader stopped at the true closing quote and stays
// in step for the next line.
TEST_F(SequentialFileTest, StringsOfAnyBytesRoundTrip) {
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  const std::string texts[] = {"say \"hi\"", "a,b", "two\nlines", "crlf\r\n",
                               "\"",         "",    all_bytes,    " padded "};
  channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
  for (const std::string& text : texts)
    channels.write(14, "si", {StringVar(text), std::int16_t{1}});
  channels.close(14);
  open("POINTER", 14);
  for (const std::string& text : texts) {
    StringVar s;
    std::int16_t n = 0;
    channels.read(14, "si", {s, n});
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(n, 1);
  }
}

// The blank line at the end is not data: the third read must raise the end of data, not a layout
// error for missing values.
TEST_F(SequentialFileTest, EndOfDataIsRaisedForTheChannel) {
  dir.write("POINTER", "2,\"0000001\"\n3,\"0000004\"\n\n");
  open("POINTER", 14);
  Decimal record;
  StringVar link;
  channels.read(14, "bs", {record, link});
  channels.read(14, "bs", {record, link});
  EXPECT_EQ(link.view(), "0000004");
  try {
    channels.read(14, "bs", {record, link});
    FAIL() << "no end of data";
  } catch (const EndOfData& end) {
    EXPECT_EQ(end.channel(), 14);
    EXPECT_EQ(error_code_letters(end.code()), "ED");
  }
  channels.open_new(ConstString(dir.path("EMPTY")), 0, 13);
  EXPECT_THROW(channels.read(13, "bs", {record, link}), EndOfData);
}

// Every text must give the same two values: spaces, blank lines and carriage returns are skipped,
// a line break separates like a comma, a string may lack its quotes, and 30.0 or 3E1 passes as an
// integer.
TEST_F(SequentialFileTest, ReadsHandEditedText) {
  const char* texts[] = {
      "\"010192\",30\n", "  \"010192\" ,  30  \r\n", "\"010192\",30", "\r\n\n\"010192\"\r\n30\r\n",
      "010192,30.0\n",   "\"010192\",3E1\n",
  };
  for (const char* text : texts) {
    dir.write("IFKRZ", text);
    StringVar date;
    std::int16_t interval = 0;
    read_status(date, interval);
    EXPECT_EQ(date.view(), "010192") << text;
    EXPECT_EQ(interval, 30) << text;
  }
}

TEST_F(SequentialFileTest, MalformedValuesAreErrorsNamingFileAndLine) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"\"010192,30\n", "line 1: string without its closing quote"},
      {"\"010192\"x,30\n", "line 1: unexpected \"x\" after a value"},
      {"\"010192\"\nthirty\n", "line 2: \"thirty\" is not a number"},
      {"\"010192\",\"30\"\n", "line 1: a string where a number is read"},
      {"\"010192\",70000\n", "line 1: 70000 is outside the integer range"},
      {"\"010192\",,30\n", "line 1: \"\" is not a number"},
      {"\"010192\"\n", "the file ends after 1 of 2 values"},
  };
  for (const Case& c : cases) {
    dir.write("IFKRZ", c.text);
    // In most cases the date itself parses before the second value fails, so "kept" proves that a
    // failed read assigns nothing to it.
    StringVar date("kept");
    std::int16_t interval = 0;
    open("IFKRZ");
    expect_error(
        [&] {
          channels.read(1, "si", {date, interval});
        },
        codes::kRecordLayout, {"read of IFKRZ", c.problem});
    channels.close(1);
    EXPECT_EQ(date.view(), "kept") << c.text;
  }
}

// Forty lines of about 16,000 bytes make some 640,000 bytes, so the reader crosses nine block
// boundaries.
TEST_F(SequentialFileTest, ReadsValuesAcrossBufferBoundaries) {
  // Long strings and many lines make values straddle the 64 KiB read blocks.
  const std::string long_text(16000, 'q');
  channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
  for (int n = 0; n < 40; ++n) {
    channels.write(14, "bs",
                   {decimal_from_integer(static_cast<std::int16_t>(n)),
                    StringVar(long_text + "\"" + std::to_string(n))});
  }
  channels.close(14);
  open("POINTER", 14);
  for (int n = 0; n < 40; ++n) {
    Decimal x;
    StringVar s;
    channels.read(14, "bs", {x, s});
    ASSERT_EQ(x, decimal_from_integer(static_cast<std::int16_t>(n)));
    ASSERT_EQ(s.view(), long_text + "\"" + std::to_string(n));
  }
  Decimal x;
  StringVar s;
  EXPECT_THROW(channels.read(14, "bs", {x, s}), EndOfData);
}

TEST_F(SequentialFileTest, SequentialFileHasNoRecordNumbers) {
  channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
  std::int16_t n = 0;
  expect_error([&] { channels.read_record(14, 1, "i", {n}); }, codes::kRecordLayout,
               {"POINTER", "no record numbers"});
}

}  // namespace
}  // namespace krz
