// Tests of the Decimal conversions: integers, text to Decimal, Decimal to text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_cases.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

// Checks the conversions between Decimal, integers and text against tables of "input -> result"
// lines, then with round trips over random values. A table line is split by parse, its input goes
// through case_value or straight into the conversion, and the outcome is compared as hex bytes, as
// text or as an integer. The round trips rest on both directions at once: a value is written as
// text, read back and must give the expected bytes.
struct Case {
  std::string input;
  std::string result;
};

// "input -> result", split at the arrow.
std::vector<Case> parse(const std::vector<std::string_view>& lines) {
  // The pieces are copied into strings because some table lines are built with std::string
  // temporaries, which may be gone before the loop over the returned cases runs its body.
  std::vector<Case> cases;
  for (std::string_view line : lines) {
    const auto arrow = line.find(" -> ");
    EXPECT_NE(arrow, std::string_view::npos) << line;
    cases.push_back({std::string(line.substr(0, arrow)), std::string(line.substr(arrow + 4))});
  }
  return cases;
}

// Zero is expected in this one form, without a sign bit even where the input was "-0" or -0.5.
constexpr std::string_view kZeroBytes = "#0000000000000000";

// Byte 0 is the sign bit plus 64 plus the point position, and the digits run backwards from byte
// 7, two to a byte. So 12345 is 0.12345 x 10^5: byte 0 is 64 + 5 = hex 45, byte 7 is 12, byte 6 is
// 34 and byte 5 is 50. Trailing zeros live in the exponent alone, so 1, 10 and 100 differ only in
// byte 0.
TEST(DecimalFromInteger, ExactDigitsAndExponent) {
  for (const Case& c : parse({
           "0 -> #0000000000000000",
           "1 -> #4100000000000010",
           "-1 -> #C100000000000010",
           "100 -> #4300000000000010",
           "12345 -> #4500000000503412",
           "32767 -> #4500000000707632",
           "-32768 -> #C500000000807632",
           "10 -> #4200000000000010",
       })) {
    const auto n = static_cast<std::int16_t>(std::stoi(c.input));
    EXPECT_EQ(hex(decimal_from_integer(n)), c.result) << c.input;
  }
}

// The exponent tells how many digits stand before the point: 123.45 has 3 and keeps 123, while
// 0.999 has none and becomes zero. With exponent 63 all fourteen digits are whole, so the value
// comes back unchanged.
TEST(DecimalIntegerPart, TruncatesTowardZero) {
  for (const Case& c : parse({
           "12.5 -> 12",
           "123.45 -> 123",
           "-7.9 -> -7",
           "-2.5 -> -2",
           "1 -> 1",
           "9999999999999.9 -> 9999999999999",
           "99999999999999 -> 99999999999999",
           "0.99999999999999E63 -> 0.99999999999999E63",
           "0.999 -> #0000000000000000",
           "-0.5 -> #0000000000000000",
           "0 -> #0000000000000000",
           "#0012345678901234 -> #0000000000000000",
       })) {
    EXPECT_EQ(hex(decimal_integer_part(case_value(c.input))), hex(case_value(c.result))) << c.input;
  }
}

TEST(DecimalToLong, RoundsHalfAwayFromZero) {
  for (const Case& c : parse({
           "0 -> 0",
           "0.4 -> 0",
           "0.5 -> 1",
           "1.5 -> 2",
           "2.5 -> 3",
           "2.4999 -> 2",
           "-0.4 -> 0",
           "-0.5 -> -1",
           "-1.5 -> -2",
           "-2.5 -> -3",
           "123456 -> 123456",
           "2147483647 -> 2147483647",
           "-2147483648.4 -> -2147483648",
           "0.1E-63 -> 0",
           "#0012345678901234 -> 0",
           // From outside: a leading zero digit, a nibble above 9 (read as
           // 9), no digit at all under a sign.
           "#4200000000000005 -> 5",
           "#C200000000000005 -> -5",
           "#420000000000000A -> 9",
           "#C100000000000000 -> 0",
           "9999999999999 -> 1316134911",
           // Beyond 32 bits the digits wrap in unsigned 32-bit arithmetic.
           "2147483648 -> -2147483648",
           "4294967297 -> 1",
           "-4294967297 -> -1",
           "1E20 -> 1661992960",
           "0.99999999999999E63 -> 0",
       })) {
    EXPECT_EQ(decimal_to_long(case_value(c.input)), std::stoll(c.result)) << c.input;
  }
}

// Blank stands for one space in these texts, so that each is one word.
std::string with_blanks(std::string text) {
  // The marker is 7 characters long and contains no space, so a replacement cannot form a new
  // marker and the search ends.
  for (std::size_t at; (at = text.find("<blank>")) != std::string::npos;)
    text.replace(at, 7, 1, ' ');
  return text;
}

// Leading zeros after the point lower the exponent: 0.000123 is 0.123 x 10^-3, so byte 0 is 64 - 3
// = hex 3D. At most two exponent digits are read, so 1E123 counts as 1E12, and an E without digits
// is ignored. Digits after the fourteenth are cut, not rounded, but still move the point: eighteen
// digits give 64 + 18 = hex 52.
TEST(TextToDecimal, NumberAtTheStartOfTheText) {
  for (const Case& c : parse({
           "123 -> #4300000000003012",
           "000123 -> #4300000000003012",
           "123abc -> #4300000000003012",
           "<blank><blank>42 -> #4200000000000042",
           "-5 -> #C100000000000050",
           "+7 -> #4100000000000070",
           "0.5 -> #4000000000000050",
           ".5 -> #4000000000000050",
           "+.5 -> #4000000000000050",
           "-.25 -> #C000000000000025",
           "0.000123 -> #3D00000000003012",
           "1.5E3 -> #4400000000000015",
           "1.5e-3 -> #3E00000000000015",
           "1e+05 -> #4600000000000010",
           "1E<blank>5 -> #4600000000000010",
           "12E -> #4200000000000012",
           "12E+ -> #4200000000000012",
           "12EX -> #4200000000000012",
           "1E- -> #4100000000000010",
           "-12EX -> #C200000000000012",
           "1E123 -> #4D00000000000010",
           "1<blank>2 -> #4100000000000010",
           "1,000 -> #4100000000000010",
           "12.34.5 -> #4200000000003412",
           "1..5 -> #4100000000000010",
           "5- -> #4100000000000050",
           "100 -> #4300000000000010",
           "10.05 -> #4200000000000510",
           "123456789012345678 -> #5234129078563412",
           "99999999999999999 -> #5199999999999999",
           "0.99999999999999E63 -> #7F99999999999999",
           "0.1E-63 -> #0100000000000010",
           "-0.1E-63 -> #8100000000000010",
       })) {
    // The view points into the temporary string from with_blanks, which lives until the end of
    // this statement; storing the view in a variable first would leave it dangling.
    EXPECT_EQ(hex(text_to_decimal(std::string_view(with_blanks(c.input)))), c.result) << c.input;
  }
}

// A text of digits alone is read at once; the same text with a blank or
// an exponent of 0 after it, which changes nothing of its value, is read by
// the scan: both give the same bytes, for every length up to past fourteen
// digits, with and without a sign and leading zeros.
TEST(TextToDecimal, DigitsAloneReadAsTheScanReadsThem) {
  std::mt19937 random(34);
  const std::string signs[] = {"", "-", "+", "--"};
  for (int round = 0; round < 20000; ++round) {
    std::string digits;
    const int length = static_cast<int>(random() % 18);
    const int zeros = static_cast<int>(random() % 4) == 0 ? static_cast<int>(random() % 5) : 0;
    digits.append(static_cast<std::size_t>(zeros), '0');
    for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + random() % 10);
    const std::string text = signs[random() % 4] + digits;
    SCOPED_TRACE(text);
    const std::string read_at_once = hex(text_to_decimal(std::string_view(text)));
    EXPECT_EQ(read_at_once, hex(text_to_decimal(std::string_view(text + " "))));
    EXPECT_EQ(read_at_once, hex(text_to_decimal(std::string_view(text + "E0"))));
  }
}

// A second point ends the number, so "0.0.5" stops before its 5, and a blank or a second sign
// after the sign leaves no digit to read.
TEST(TextToDecimal, NoSignificantDigitGivesZero) {
  for (std::string_view text : {"", "<blank><blank><blank>", "-", "+", ".", "-.", "0", "-0",
                                "00.00", "0.0.5", "0E5", "E5", "$12", "-<blank>5", "+-5"}) {
    EXPECT_EQ(hex(text_to_decimal(std::string_view(with_blanks(std::string(text))))), kZeroBytes)
        << text;
  }
}

// The exponent 64 + point position + x must lie in 1 to 127; outside it the
// text stands for no Decimal and gives zero.
TEST(TextToDecimal, OutOfRangeGivesZero) {
  // 1E63 is 0.1 x 10^64 and would need exponent 128; 0.1E-64 would need 0. Each is one step
  // outside the range.
  for (std::string_view text :
       {"1E99", "1E63", "-1E63", "0.1E-64", "0.01E-63", "1E-65", "0.00001E-60"}) {
    EXPECT_EQ(hex(text_to_decimal(text)), kZeroBytes) << text;
  }
  EXPECT_EQ(hex(text_to_decimal(std::string_view("1E62"))), "#7F00000000000010");
  // 64 digits before the point, and 64 zeros after it.
  EXPECT_EQ(hex(text_to_decimal("1" + std::string(63, '0'))), kZeroBytes);
  // 63 digits before the point give 64 + 63 = 127, the highest exponent.
  EXPECT_EQ(hex(text_to_decimal("1" + std::string(62, '0'))), "#7F00000000000010");
  EXPECT_EQ(hex(text_to_decimal("0." + std::string(64, '0') + "1")), kZeroBytes);
  // 63 zeros after the point give 64 - 63 = 1, the lowest exponent.
  EXPECT_EQ(hex(text_to_decimal("0." + std::string(63, '0') + "1")), "#0100000000000010");
  // Texts far longer than any point position the range allows.
  EXPECT_EQ(hex(text_to_decimal(std::string(3'000'000, '7'))), kZeroBytes);
  EXPECT_EQ(hex(text_to_decimal("0." + std::string(3'000'000, '0') + "5")), kZeroBytes);
  // The point position must not be capped too early: a cap of 128 would give 64 + 128 - 99 = 93,
  // which looks like a valid exponent.
  EXPECT_EQ(hex(text_to_decimal(std::string(3'000'000, '7') + "E-99")), kZeroBytes);
}

// The scan stops at the end of the text even where a digit, a point or an
// exponent would follow in memory.
TEST(TextToDecimal, StopsAtTheEndOfTheText) {
  // Each prefix is followed in memory by characters that would change the result. The
  // six-character one is "12.5E3", exponent 64 + 2 + 3 = hex 45; reading on to the 7 would make it
  // E37.
  const std::string_view memory = "12.5E37";
  EXPECT_EQ(hex(text_to_decimal(memory.substr(0, 1))), "#4100000000000010");
  EXPECT_EQ(hex(text_to_decimal(memory.substr(0, 3))), "#4200000000000012");
  EXPECT_EQ(hex(text_to_decimal(memory.substr(0, 5))), "#4200000000005012");
  EXPECT_EQ(hex(text_to_decimal(memory.substr(0, 6))), "#4500000000005012");
}

TEST(TextToDecimal, ConsumesATemporaryAndLeavesAVariable) {
  // A temporary is released after the scan (AddressSanitizer reports a leak
  // otherwise).
  EXPECT_EQ(hex(text_to_decimal(make_temp("000042"))), "#4200000000000042");
  StringVar variable("7");
  EXPECT_EQ(hex(text_to_decimal(variable)), "#4100000000000070");
  EXPECT_EQ(variable.view(), "7");
  // A null string reads as an empty text.
  EXPECT_EQ(hex(text_to_decimal(StrArg(nullptr))), kZeroBytes);
}

TEST(DecimalToText, ShortForms) {
  for (const Case& c : parse({
           "7 -> 7",
           "42 -> 42",
           "123456 -> 123456",
           "999999 -> 999999",
           "1000000 -> 1000000",
           "99999999999999 -> 99999999999999",
           // Whole numbers on both sides of eight digits, the largest, zeros
           // inside and at the end.
           "12345678 -> 12345678",
           "10000000 -> 10000000",
           "123456789 -> 123456789",
           "100000000 -> 100000000",
           "-98765432109876 -> -98765432109876",
           "10000000000000 -> 10000000000000",
           "20304050607080 -> 20304050607080",
           "-1 -> -1",
           "1E20 -> 100000000000000000000",
           "0 -> 0",
           "#0012345678901234 -> 0",
           "-5 -> -5",
           "0.5 -> 0.5",
           "-0.25 -> -0.25",
           "12.5 -> 12.5",
           "0.000123 -> 0.000123",
           "1.0000000000001 -> 1.0000000000001",
           // Up to 55 characters the text is plain, beyond it scientific.
           "1E54 -> 1" + std::string(54, '0'),
           "1E55 -> 0.1E+56",
           "-1E53 -> -1" + std::string(53, '0'),
           "-1E54 -> -0.1E+55",
           "0.1E-52 -> 0." + std::string(52, '0') + "1",
           "0.1E-53 -> 0.1E-53",
           "0.12E-51 -> 0." + std::string(51, '0') + "12",
           "0.123E-51 -> 0.123E-51",
           "-0.5E-60 -> -0.5E-60",
           "0.99999999999999E63 -> 0.99999999999999E+63",
           "0.1E-63 -> 0.1E-63",
       })) {
    const TempString text = decimal_to_text(case_value(c.input));
    ASSERT_NE(text.get(), nullptr) << c.input;
    EXPECT_TRUE(text.get()->is_temporary());
    EXPECT_EQ(text.view(), c.result) << c.input;
    EXPECT_LE(text.size(), 55u);
    EXPECT_EQ(decimal_to_string(case_value(c.input)), c.result) << c.input;
    char written[kLongestDecimalText];
    const char* end = put_decimal_text(case_value(c.input), written);
    EXPECT_EQ(std::string_view(written, static_cast<std::size_t>(end - written)), c.result)
        << c.input;
  }
}

TEST(DecimalToText, SixDigitRecordNumbers) {
  // The padding works only if a positive number has no leading blank: "00000042" ends in "000042",
  // whereas " 42" would leave "000 42".
  const std::string padded = "000000" + decimal_to_string(decimal_from_integer(42));
  EXPECT_EQ(padded.substr(padded.size() - 6), "000042");
}

// The extremes show the longest forms: fourteen digits and 49 zeros for exponent 63, and 63 zeros
// before the digit for 0.1E-63.
TEST(DecimalToPlainText, NeverScientific) {
  for (const Case& c : parse({
           "0 -> 0",
           "-12.5 -> -12.5",
           "0.99999999999999E63 -> 99999999999999" + std::string(49, '0'),
           "-0.1E-63 -> -0." + std::string(63, '0') + "1",
           "1E55 -> 1" + std::string(55, '0'),
       })) {
    EXPECT_EQ(decimal_to_plain_text(case_value(c.input)), c.result) << c.input;
  }
}

Decimal random_normalised(std::mt19937_64& random) {
  Decimal x;
  // Covers the whole valid range, 1 to 127; exponent 0 would mean zero.
  const int exponent = 1 + static_cast<int>(random() % 127);
  x.bytes[0] = static_cast<std::uint8_t>(exponent | ((random() & 1) ? Decimal::kSignBit : 0));
  // Few significant digits as often as many, so that both short and long
  // fractions and whole numbers occur.
  const int digits = 1 + static_cast<int>(random() % Decimal::kDigits);
  for (int i = 1; i <= digits; ++i) {
    int digit = static_cast<int>(random() % 10);
    // A first digit of 0 would not be normalised, and the value could not read back to the same
    // bytes.
    if (i == 1 && digit == 0) digit = 9;
    // Digits 1 and 2 fall in byte 7, digits 13 and 14 in byte 1; odd digits take the high nibble.
    const int byte = 8 - (i + 1) / 2;
    x.bytes[byte] |= static_cast<std::uint8_t>(i % 2 ? digit << 4 : digit);
  }
  return x;
}

void expect_round_trip(const Decimal& x) {
  const TempString text = decimal_to_text(x);
  ASSERT_LE(text.size(), 55u);
  char written[kLongestDecimalText];
  const char* end = put_decimal_text(x, written);
  ASSERT_EQ(std::string_view(written, static_cast<std::size_t>(end - written)), text.view());
  ASSERT_EQ(hex(text_to_decimal(text.view())), hex(x)) << text.view();
  const std::string plain = decimal_to_plain_text(x);
  ASSERT_EQ(hex(text_to_decimal(plain)), hex(x)) << plain;
}

TEST(DecimalToText, ReadsBackToTheSameBytes) {
  // Edges first: lowest and highest exponent with either sign, one digit and fourteen, and hex 4E,
  // where all fourteen digits are whole and no point is needed.
  for (std::string_view word :
       {"#0000000000000000", "#0100000000000010", "#8100000000000010", "#7F99999999999999",
        "#FF99999999999999", "#0199999999999999", "#FF00000000000010", "#4100000000000010",
        "#4E99999999999999", "#3F00000000000010", "#C000000000000050"}) {
    expect_round_trip(case_value(word));
  }
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(5811);
  for (int round = 0; round < 100000; ++round) expect_round_trip(random_normalised(random));
}

// A damaged value renders as its normalised form, which it reads back to.
TEST(DecimalToText, ArbitraryBytesReadBackNormalised) {
  std::mt19937_64 random(77);
  for (int round = 0; round < 50000; ++round) {
    Decimal x;
    std::uint64_t bits = random();
    for (auto& b : x.bytes) {
      b = static_cast<std::uint8_t>(bits);
      bits >>= 8;
    }
    const std::string text = decimal_to_string(x);
    ASSERT_LE(text.size(), 55u);
    // The original bytes cannot be expected back. For example #410000000000001F has a nibble above
    // 9 and normalises to #4100000000000019, so its text must be that of 1.9.
    ASSERT_EQ(hex(text_to_decimal(text)), hex(decimal_normalise(x))) << hex(x) << " " << text;
  }
}

}  // namespace
}  // namespace krz
