// Transaction links as the purge reads and writes them: a selector and six
// digits taken directly, any other text through the value of its digits.
#include "datafiles/link.hpp"

#include <gtest/gtest.h>

#include <string>

namespace krz {
namespace {

// The place of any text: "0" selects the first file, any other character
// the second; the record is the value of the characters after the selector,
// rounded to a whole record, and 0 when there is none.
TEST(TransactionLink, NamesThePlaceOfItsDigits) {
  const struct {
    const char* link;
    RecordPlace place;
  } cases[] = {
      {"0000042", {0, 42}},
      {"1000042", {1, 42}},
      {"1999999", {1, 999999}},
      {"0999999", {0, 999999}},
      {"X123456", {1, 123456}},
      {"X000042", {1, 42}},
      {"0100000", {0, 100000}},
      {"0000000", {0, 0}},
      {"000/042", {0, 0}},
      {"000:042", {0, 0}},
      {"1:00000", {1, 0}},
      {"0 12345", {0, 12345}},
      {"00000042", {0, 42}},
      {"000042", {0, 42}},
      {"0000041.5", {0, 42}},
      {"END", {1, 0}},
      {"", {1, 0}},
      {"1\xff"
       "00001",
       {1, 0}},
      {"000004:", {0, 4}},
      {"100000/", {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(place_of_link(c.link), c.place);
  }
}

// Only a selector and six digits, or "END", is a link as a writer makes it;
// it is plain when the selector is one a writer gives a file.
TEST(TransactionLink, ReadsOnlySixDigitsAfterASelectorOrTheEnd) {
  const struct {
    const char* text;
    std::optional<Link> link;
    bool plain;
  } cases[] = {
      {"0000042", Link('0', 42), true},
      {"1999999", Link('1', 999999), true},
      {"0000000", Link('0', 0), true},
      {"X000042", Link('X', 42), false},
      {"END", Link::end_of_chain(), false},
      {"000042", std::nullopt, false},
      {"00000042", std::nullopt, false},
      {"0 12345", std::nullopt, false},
      {"000004:", std::nullopt, false},
      {"100000/", std::nullopt, false},
      {"1\xff"
       "00001",
       std::nullopt, false},
      {"ENDS", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Link> link = Link::read(c.text);
    ASSERT_EQ(link, c.link);
    if (link) {
      EXPECT_EQ(link->is_plain(), c.plain);
    }
  }
}

// A link names its number in six digits, whatever number of digits the
// number itself has, behind the selector as given; read back, it is the
// same link.
// The comparison of links and marks gives what comparing the texts gives:
// texts of every length around a link's, each changed at every character
// (the two words of a seven-character text overlap at the fourth), and
// texts one character shorter or longer.
TEST(TransactionLink, ComparesTextsAsTheirCharacters) {
  const std::string base = "1234567890";
  for (std::size_t length = 0; length <= base.size(); ++length) {
    const std::string text = base.substr(0, length);
    SCOPED_TRACE(text);
    EXPECT_TRUE(same_link_text(text, std::string(text)));
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = text;
      changed[at] = '\0';
      EXPECT_FALSE(same_link_text(text, changed)) << at;
      EXPECT_FALSE(same_link_text(changed, text)) << at;
    }
    if (length > 0) {
      EXPECT_FALSE(same_link_text(text, text.substr(0, length - 1)));
    }
    EXPECT_FALSE(same_link_text(text, text + "0"));
  }
  EXPECT_TRUE(same_link_text("0000000", catalogue::kNoLink));
  EXPECT_FALSE(same_link_text(std::string_view("END\0\0\0\0", 7), catalogue::kEndOfChain));
}

TEST(TransactionLink, WritesSixDigitsAndReadsThemBack) {
  const struct {
    Link link;
    const char* text;
  } cases[] = {
      {Link('0', 1), "0000001"},          {Link('1', 9), "1000009"},
      {Link('0', 99999), "0099999"},      {Link('1', 100000), "1100000"},
      {Link('0', 100001), "0100001"},     {Link('1', 999999), "1999999"},
      {Link('0', 0), "0000000"},          {Link('X', 42), "X000042"},
      {Link('1', 1234567), "1234567"},    {Link::to({1, 7}), "1000007"},
      {Link::to({1, 999999}), "1999999"}, {Link::end_of_chain(), "END"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.link.text().view(), c.text);
    std::string written(std::string_view(c.text).size(), '?');
    c.link.write(written);
    EXPECT_EQ(written, c.text);
  }
  for (const auto& c : cases) EXPECT_EQ(Link::read(c.text), c.link) << c.text;
}

TEST(TransactionLink, WritesAndReadsEverySixDigitNumberAsItsDecimalDigits) {
  for (std::int64_t record = 0; record <= catalogue::kHighestLinkNumber; ++record) {
    const std::string digits = std::to_string(record);
    std::string expected(7 - digits.size(), '0');
    expected[0] = '1';
    expected.append(digits);
    ASSERT_EQ(Link::to({1, record}).text().view(), expected);
    ASSERT_EQ(Link::six_digits_after_selector(expected), record);
  }
}

TEST(TransactionLink, SpellsSixDigitsIntoTheirSixBytesAlone) {
  // The copy writes the successor's number behind the selector as read.
  for (std::int32_t number = 0; number <= catalogue::kHighestLinkNumber; ++number) {
    std::string bytes(8, '#');
    Link::spell_six_digits(number, bytes.data() + 1);
    const std::string digits = std::to_string(number);
    std::string expected(1, '#');
    expected.append(6 - digits.size(), '0').append(digits).append(1, '#');
    ASSERT_EQ(bytes, expected) << number;
  }
}

TEST(TransactionLink, OnlyALongerTextEndingInEndLooksLikeTheEnd) {
  const std::pair<const char*, bool> cases[] = {
      {"END", false},  {"0000END", true},  {"1END", true},
      {"ENDS", false}, {"0000042", false}, {"", false},
  };
  for (const auto& [text, looks] : cases) EXPECT_EQ(ends_like_end_of_chain(text), looks) << text;
}

// The name of a place is its link; past six digits, all its digits.
TEST(TransactionLink, NamesAPlacePastSixDigitsByAllItsDigits) {
  EXPECT_EQ(link_naming({0, 42}), "0000042");
  EXPECT_EQ(link_naming({1, 999999}), "1999999");
  EXPECT_EQ(link_naming({1, 1000000}), "11000000");
  EXPECT_EQ(link_naming({0, 12345678}), "012345678");
}

struct DigitsCase {
  std::int16_t number;
  const char* digits;
};

TEST(TransactionLink, MakesSixDigitsKeepingTheLastSix) {
  const DigitsCase cases[] = {{1, "000001"}, {42, "000042"}, {32767, "032767"}};
  for (const auto& c : cases) {
    EXPECT_EQ(catalogue::six_digits(decimal_from_integer(c.number)).view(), c.digits);
  }
  // Beyond six digits, zero, a fraction and a negative number: the last six
  // characters of "000000" and the number's text, whatever the number.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"1234567", "234567"}, {"1000000", "000000"}, {"12345678901234", "901234"}, {"0", "000000"},
      {"2.5", "0002.5"},     {"-5", "0000-5"},      {"0.001", "00.001"},
  };
  for (const auto& [text, digits] : texts) {
    EXPECT_EQ(catalogue::six_digits(text_to_decimal(text)).view(), digits) << text;
  }
}

}  // namespace
}  // namespace krz
