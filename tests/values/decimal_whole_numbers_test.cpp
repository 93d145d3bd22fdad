// Sums, differences and record numbers of whole numbers: the exact results
// the register gives, checked against the numbers' own text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "values/decimal.hpp"

namespace krz {
namespace {

constexpr std::int64_t kFourteenDigits = 100000000000000;

Decimal from(std::int64_t value) {
  return text_to_decimal(std::to_string(value));
}

// A whole number of 1 to 14 digits, either sign.
std::int64_t random_whole(std::mt19937_64& random) {
  std::int64_t limit = 1;
  for (int digits = static_cast<int>(random() % 14) + 1; digits > 0; --digits) limit *= 10;
  auto value = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit));
  return (random() & 1) ? -value : value;
}

TEST(DecimalWholeNumbers, SumsAndDifferencesAreExact) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t a = random_whole(random);
    const std::int64_t b = random_whole(random);
    if (a + b < kFourteenDigits && a + b > -kFourteenDigits) {
      ASSERT_EQ(decimal_add(from(a), from(b)), from(a + b)) << a << " + " << b;
    }
    if (a - b < kFourteenDigits && a - b > -kFourteenDigits) {
      ASSERT_EQ(decimal_subtract(from(a), from(b)), from(a - b)) << a << " - " << b;
    }
  }
}

// The sums random operands seldom give: a carry or a borrow through every
// digit, a result of another length than either operand, opposite signs
// cancelling, zero on either side.
TEST(DecimalWholeNumbers, CarriesAndBorrowsThroughEveryDigit) {
  struct Case {
    std::int64_t a, b;
  };
  const Case cases[] = {
      {99999999999998, 1},
      {9999999, 1},
      {1, 9999999},
      {50000000000000, 49999999999999},
      {10000000000000, -1},
      {-10000000000000, 1},
      {1, -10000000},
      {-99999999999999, 99999999999999},
      {12345678901234, -12345678901233},
      {0, -7},
      {-7, 0},
      {0, 0},
      {5, 5},
      {-5, -5},
      {-99999999999998, -1},
      {90909090909090, 9090909090909},
      {100001, -99999},
      {-100001, 99999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimal_add(from(c.a), from(c.b)), from(c.a + c.b)) << c.a << " + " << c.b;
    EXPECT_EQ(decimal_subtract(from(c.a), from(-c.b)), from(c.a + c.b)) << c.a << " - " << -c.b;
  }
}

// A fifteenth digit is rounded away on the guard digits, not kept.
TEST(DecimalWholeNumbers, SumsBeyondFourteenDigitsRound) {
  EXPECT_EQ(decimal_add(from(99999999999999), from(1)), from(kFourteenDigits));
  EXPECT_EQ(decimal_add(from(99999999999999), from(99999999999999)),
            text_to_decimal("200000000000000"));  // 199999999999998, rounded on 8 0
  EXPECT_EQ(decimal_add(from(99999999999999), from(6)), text_to_decimal("100000000000010"));
}

TEST(DecimalWholeNumbers, RecordNumbersConvertToThemselves) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t value = random_whole(random) / 10;  // at most thirteen digits
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    ASSERT_EQ(decimal_to_long(from(value)), wrapped) << value;
  }
  // Fourteen digits: the added half rounds up on the guard digits.
  EXPECT_EQ(decimal_to_long(from(99999999999999)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(kFourteenDigits)));
}

// Every 16-bit integer is the number its text reads as, and reads back so.
TEST(DecimalWholeNumbers, EveryIntegerIsItsText) {
  for (int n = -32768; n <= 32767; ++n) {
    const Decimal x = decimal_from_integer(static_cast<std::int16_t>(n));
    ASSERT_EQ(x, from(n)) << n;
    ASSERT_EQ(decimal_to_string(x), std::to_string(n)) << n;
  }
}

// A whole number written with leading zero digits (as a data file may hold
// it) adds as its normalised form; a whole number plus a half keeps the half.
TEST(DecimalWholeNumbers, OperandsOutsideTheWholeFormAddExactly) {
  std::mt19937_64 random(31);
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t a = random_whole(random) / 10;
    const std::int64_t b = random_whole(random) / 10;
    Decimal padded = from(a);
    if (!padded.is_zero() && padded.digit(Decimal::kDigits) == 0) {
      std::uint8_t carry = 0;  // all digits one place down, the exponent one up
      for (int byte = 7; byte >= 1; --byte) {
        const std::uint8_t next = static_cast<std::uint8_t>(padded.bytes[byte] & 0x0F);
        padded.bytes[byte] = static_cast<std::uint8_t>((carry << 4) | (padded.bytes[byte] >> 4));
        carry = next;
      }
      ++padded.bytes[0];
      ASSERT_EQ(decimal_add(padded, from(b)), from(a + b)) << a << " + " << b;
    }
    const std::int64_t magnitude = a < 0 ? -a : a;
    ASSERT_EQ(decimal_add(from(magnitude), text_to_decimal("0.5")),
              text_to_decimal(std::to_string(magnitude) + ".5"))
        << magnitude;
  }
}

// A value is left as it is exactly when it is normalised: d1 not 0, an
// exponent, no digit above 9.
TEST(DecimalWholeNumbers, NormalisedValuesPassUnchanged) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    Decimal x;
    const std::uint64_t bits = random();
    for (int byte = 0; byte < 8; ++byte)
      x.bytes[byte] = static_cast<std::uint8_t>(bits >> (8 * byte));
    if (random() % 2) x.bytes[7] &= 0x0F;  // d1 0 more often
    bool normalised = x.exponent() != 0 && x.digit(1) != 0;
    for (int d = 1; d <= Decimal::kDigits; ++d) normalised = normalised && x.digit(d) <= 9;
    if (x.is_zero()) {
      ASSERT_EQ(decimal_normalise(x), Decimal{});
    } else {
      ASSERT_EQ(decimal_normalise(x) == x, normalised) << decimal_to_string(x);
    }
  }
}

}  // namespace
}  // namespace krz
