// The running patient number's line built once against moving the cursor
// and printing the decimal, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/number_line.hpp"
#include "terminal/screen_layout.hpp"
#include "values/decimal.hpp"
#include "values/decimal_whole.hpp"

namespace krz {
namespace {

constexpr ScreenPosition kPlace{12, 52};

template <class Send>
std::string sent(Send&& send) {
  std::string bytes;
  {
    Screen screen([&](std::string_view out) { bytes += out; });
    send(screen);
  }
  return bytes;
}

// The menu program's terminals: ANSI with ordinary and extreme offsets, lead-in
// terminals either way round, an empty lead-in, one whose line is longer
// than the screen's short piece, and one too long to share the line's
// buffer.
std::vector<TerminalSettings> terminals() {
  std::vector<TerminalSettings> all;
  const auto add = [&](const char* clear, std::string type, std::int16_t col, std::int16_t row,
                       std::int16_t swap) {
    all.push_back(TerminalSettings{StringVar(clear), StringVar(type), col, row, swap});
  };
  add("\x1B[2J", "ANSI", 1, 1, 0);
  add("", "ANSI", -40, 32767, 0);
  add("", "\x1B=", 32, 31, 0);
  add("", "\x1B=", 32, 31, 1);
  add("", "", 0, 0, 0);
  add("", std::string(40, 'L'), 5, 6, 0);
  add("", std::string(100, 'L'), 5, 6, 1);
  return all;
}

// What the statements show for the patient whose PMAS record is `record`.
std::string by_statements(const TerminalSettings& settings, Decimal record) {
  return sent([&](Screen& screen) {
    Cursor cursor;
    move_cursor(screen, settings, cursor, kPlace);
    screen.print("b.", {decimal_subtract(record, decimal_from_integer(1))});
  });
}

std::string by_line(const TerminalSettings& settings, std::int64_t record) {
  NumberLine line(settings, kPlace);
  return sent([&](Screen& screen) { line.show(screen, record - 1); });
}

TEST(NumberLine, SendsTheBytesOfTheCursorAndThePrintedDecimal) {
  const std::vector<std::int64_t> records = {1,
                                             2,
                                             9,
                                             10,
                                             11,
                                             99999,
                                             100000,
                                             999999,
                                             1000000,
                                             32767,
                                             32768,
                                             2147483648,
                                             NumberLine::kLargest,
                                             0,
                                             -1,
                                             -9,
                                             -99999,
                                             -(NumberLine::kLargest - 1)};
  for (const TerminalSettings& settings : terminals()) {
    for (std::int64_t record : records) {
      const Decimal decimal = text_to_decimal(std::to_string(record));
      ASSERT_EQ(whole::normalised_value_of(decimal), record) << record;
      EXPECT_EQ(by_line(settings, record), by_statements(settings, decimal))
          << record << " on " << settings.terminal_type.view();
    }
  }
}

// One line showing numbers one after another, as the passes show them:
// counted up across every carry (a digit gained included), and jumps,
// repeats, zero and negative numbers between, which are written anew.
TEST(NumberLine, ShowsEachOfASequenceAsTheStatementsDo) {
  std::vector<std::int64_t> records;
  for (const std::int64_t from : {1, 8, 17, 97, 998, 1097, 99997, 999998, 2147483646}) {
    for (std::int64_t record = from; record < from + 5; ++record) records.push_back(record);
  }
  for (const std::int64_t record : {5, 5, 4, 1, 0, -3, -2, -1, 0, 1, 2, 100, 101, 11, 12}) {
    records.push_back(record);
  }
  for (const TerminalSettings& settings : terminals()) {
    NumberLine line(settings, kPlace);
    std::string expected;
    const std::string shown = sent([&](Screen& screen) {
      for (const std::int64_t record : records) {
        line.show(screen, record - 1);
        expected += by_statements(settings, text_to_decimal(std::to_string(record)));
      }
    });
    EXPECT_EQ(shown, expected) << settings.terminal_type.view();
  }
}

// Only a whole number in normalised form is read without the arithmetic:
// whatever else a POINTER entry holds is left to it.
TEST(WholeDecimal, LeavesEverythingButANormalisedWholeNumberToTheArithmetic) {
  const std::vector<const char*> not_whole = {"0.5",  "1.5", "-2.25", "123456789012345",
                                              "1E20", "1E-3"};
  for (const char* text : not_whole) {
    EXPECT_FALSE(whole::normalised_value_of(text_to_decimal(std::string_view(text)))) << text;
  }
  Decimal unnormalised = decimal_from_integer(7);
  unnormalised.bytes[7] = 0x0A;  // a nibble above 9
  EXPECT_FALSE(whole::normalised_value_of(unnormalised));
  Decimal leading_zero{};
  leading_zero.bytes = {0x42, 0, 0, 0, 0, 0, 0, 0x05};  // 0.05 x 10^2
  EXPECT_FALSE(whole::normalised_value_of(leading_zero));
  EXPECT_EQ(whole::normalised_value_of(Decimal{}), 0);
}

}  // namespace
}  // namespace krz
