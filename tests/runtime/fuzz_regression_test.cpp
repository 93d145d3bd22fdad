// Regression cases of the readers of outside data, one for each fault that
// fuzzing or the review of its findings brought up.
#include <gtest/gtest.h>

#include <string>

#include "expect_error.hpp"
#include "runtime/channels.hpp"
#include "runtime/text_form.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::expect_error;
using testing::StationDir;

// A number text reads as the value it names or not at all: an exponent of
// three digits was cut to two ("1E123" read as 10^12), and a number beyond
// the Decimal range read as zero.
TEST(NumberText, NamesItsValueOrIsNoNumber) {
  const char* refused[] = {"1E123", "3E001", "1E+100", "1E99", "-5E70", "1E-99", "0.1E-64"};
  for (const char* text : refused) EXPECT_FALSE(parse_text_number(text)) << text;

  struct Case {
    const char* text;
    const char* value;
  };
  const Case read[] = {{"3E1", "30"},      {"1E62", "1E62"}, {"0.1E-63", "0.1E-63"}, {"0E99", "0"},
                       {"0.000E-99", "0"}, {"-0", "0"},      {"12E-02", "0.12"}};
  for (const Case& c : read) {
    EXPECT_EQ(parse_text_number(c.text), text_to_decimal(c.value)) << c.text;
  }
}

TEST(SequentialReader, RefusesANumberItCannotHold) {
  StationDir dir;
  const char* files[] = {"\"010192\",3E001\n", "\"010192\",1E99\n"};
  for (const char* text : files) {
    dir.write("IFKRZ", text);
    Channels channels;
    channels.open(ConstString(dir.path("IFKRZ")), 0, 1);
    StringVar date;
    std::int16_t interval = 0;
    expect_error(
        [&] {
          channels.read(1, "si", {date, interval});
        },
        codes::kRecordLayout, {"IFKRZ", "line 1", "is not a number"});
  }
  dir.write("POINTER", "1E70,\"0000001\",\"0000001\",\"0000001\",\"0000001\"\n");
  Channels channels;
  channels.open(ConstString(dir.path("POINTER")), 0, 14);
  Decimal record;
  StringVar head, tail, master, dates;
  expect_error(
      [&] {
        channels.read(14, "bssss", {record, head, tail, master, dates});
      },
      codes::kRecordLayout, {"POINTER", "line 1", "is not a number"});
}

}  // namespace
}  // namespace krz
