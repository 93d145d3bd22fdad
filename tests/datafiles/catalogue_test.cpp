// Transaction links as the purge reads and makes them, and the catalogue's
// record lengths by bare file name.
#include "datafiles/catalogue.hpp"

#include <gtest/gtest.h>

namespace krz::catalogue {
namespace {

struct LinkCase {
  const char* link;
  std::int32_t record;
};

// The record number is the value of the characters after the selector,
// whatever the selector, rounded to a whole record by the reader.
TEST(TransactionLink, NamesTheRecordOfItsDigits) {
  const LinkCase cases[] = {
      {"1000042", 42},     {"0000042", 42}, {"X000042", 42}, {"0000041.5", 42},
      {"0999999", 999999}, {"END", 0},      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decimal_to_long(link_record_number(make_temp(c.link))), c.record) << c.link;
  }
}

struct DigitsCase {
  std::int16_t number;
  const char* digits;
};

TEST(TransactionLink, MakesSixDigitsKeepingTheLastSix) {
  const DigitsCase cases[] = {{1, "000001"}, {42, "000042"}, {32767, "032767"}};
  for (const auto& c : cases) {
    EXPECT_EQ(six_digits(decimal_from_integer(c.number)).view(), c.digits);
  }
  // Beyond six digits, zero, a fraction and a negative number: the last six
  // characters of "000000" and the number's text, whatever the number.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"1234567", "234567"}, {"1000000", "000000"}, {"12345678901234", "901234"}, {"0", "000000"},
      {"2.5", "0002.5"},     {"-5", "0000-5"},      {"0.001", "00.001"},
  };
  for (const auto& [text, digits] : texts) {
    EXPECT_EQ(six_digits(text_to_decimal(text)).view(), digits) << text;
  }
  EXPECT_EQ(make_link(make_temp("1"), decimal_from_integer(7)).view(), "1000007");
}

TEST(Catalogue, FindsRecordLengthsByBareName) {
  EXPECT_EQ(find_file("PMAS")->record_length, 210);
  EXPECT_EQ(find_file("TRANS2")->record_length, 112);
  EXPECT_EQ(find_file("POINTER")->record_length, 0);
  EXPECT_EQ(find_file("BILLING")->channel, 15);
  EXPECT_FALSE(find_file("pmas").has_value());
}

}  // namespace
}  // namespace krz::catalogue
