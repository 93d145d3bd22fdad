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

}  // namespace
}  // namespace krz
