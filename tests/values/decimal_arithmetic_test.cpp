// Tests of Decimal addition, subtraction, division and the relations.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_cases.hpp"
#include "values/decimal.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

std::string error_letters_of(ErrorCode code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// The outcome of "op left right": the result's bytes, "T" / "F" for a
// relation, or the two letters of the error raised.
std::string outcome(const std::string& op, Decimal left, Decimal right) {
  try {
    if (op == "add") return hex(decimal_add(left, right));
    if (op == "sub") return hex(decimal_subtract(left, right));
    if (op == "div") return hex(decimal_divide(left, right));
    auto truth = [](Truth t) -> std::string {
      EXPECT_TRUE(t == kTrue || t == kFalse);
      return t == kTrue ? "T" : "F";
    };
    if (op == "less") return truth(decimal_less(left, right));
    if (op == "equal") return truth(decimal_equal(left, right));
    if (op == "less_equal") return truth(decimal_less_equal(left, right));
  } catch (const RuntimeError& error) {
    return error_letters_of(error.code());
  }
  ADD_FAILURE() << "unknown operation " << op;
  return "";
}

std::string expected_outcome(const std::string& word) {
  if (word == "OF" || word == "DZ" || word == "T" || word == "F") return word;
  return hex(case_value(word));
}

// Each case: op left right -> result. Number texts are read by
// text_to_decimal (tested on its own); "#..." are raw bytes.
void run_cases(const std::vector<std::string_view>& cases) {
  for (std::string_view line : cases) {
    std::istringstream words{std::string(line)};
    std::string op, left, right, arrow, result;
    words >> op >> left >> right >> arrow >> result;
    ASSERT_EQ(arrow, "->") << line;
    EXPECT_EQ(outcome(op, case_value(left), case_value(right)), expected_outcome(result)) << line;
  }
}

constexpr std::string_view kZeroBytes = "#0000000000000000";

TEST(DecimalAddition, SignsCarriesAndCancellation) {
  run_cases({
      "add 1 2 -> #4100000000000030",
      "add 99999999999999 1 -> #4F00000000000010",
      "add 12345 0 -> #4500000000503412",
      "add 0 12345 -> #4500000000503412",
      "add 0 0 -> #0000000000000000",
      "add -1 1 -> #0000000000000000",
      "sub 2 2 -> #0000000000000000",
      "sub -5 3 -> -8",
      "sub 3 -5 -> 8",
      "add 5 -3 -> 2",
      "add -5 3 -> -2",
      "sub 0 7 -> -7",
      "sub 7 0 -> 7",
      "add 0.5 0.5 -> 1",
      "sub 1000 0.001 -> 999.999",
      "add -99999999999999 -1 -> -100000000000000",
  });
}

TEST(DecimalAddition, GuardDigitsRoundHalfUp) {
  run_cases({
      // Guard digits 5 and 0 after an addition round up.
      "add 1 0.00000000000005 -> 1.0000000000001",
      "add 1 0.000000000000049 -> 1",
      // The rounding carry runs through every digit.
      "add 12345678999999 0.5 -> 12345679000000",
      "add 99999999999999 0.5 -> 100000000000000",
      // A carry out of w1 pushes the old w14 into the guard digits, where a
      // 5 behind it no longer rounds.
      "add 99999999999999 1.5 -> 100000000000000",
      "add 99999999999999 15 -> 100000000000010",
  });
}

TEST(DecimalSubtraction, GuardDigitsAfterCancellation) {
  run_cases({
      // Exactly 5 and 0 with an alignment shift of 3 or more: dropped.
      "sub 10000000000000 0.05 -> 9999999999999.9",
      "sub 1 0.001234567890125 -> 0.99876543210987",
      // The same guard digits with a shift below 3 round.
      "sub 1 0.012345678901235 -> 0.98765432109877",
      // Other guard digits round as usual, whatever the shift.
      "sub 1 0.000000000000051 -> 0.99999999999995",
      "sub 10000000000000 0.5 -> 9999999999999.5",
      "sub 1 0.0000000000000049 -> 1",
      // An alignment shift of 16 or more leaves the larger operand as it is.
      "sub 1 0.0000000000000005 -> 1",
      "add -1 0.0000000000000009 -> -1",
      "sub 0.0000000000000005 1 -> -1",
      // A shift of 15 still reaches w16.
      "sub 1 0.000000000000005 -> 0.99999999999999",
  });
}

TEST(DecimalAddition, OverflowAndUnderflow) {
  run_cases({
      // Rounding carry at exponent 127.
      "add 0.99999999999999E63 0.5E49 -> OF",
      "add 0.99999999999999E63 0.4E49 -> 0.99999999999999E63",
      // Carry out of w1 at exponent 127.
      "add 0.99999999999999E63 0.99999999999999E63 -> OF",
      "sub -0.6E63 0.6E63 -> OF",
      // Below the range: zero, no error.
      "sub 0.11E-63 0.1E-63 -> #0000000000000000",
      "add -0.1E-63 0.11E-63 -> #0000000000000000",
      "sub 0.12E-62 0.11E-62 -> 0.1E-63",
  });
}

TEST(DecimalDivision, QuotientsRounded) {
  run_cases({
      "div 1 3 -> 0.33333333333333",
      "div 2 3 -> 0.66666666666667",
      "div 1 7 -> 0.14285714285714",
      "div 22 7 -> 3.1428571428571",
      "div 365 7 -> 52.142857142857",
      "div 93 4 -> 23.25",
      "div 7 -2 -> -3.5",
      "div -7 -2 -> 3.5",
      "div 1 8 -> 0.125",
      "div 1 1 -> 1",
      "div 99999999999999 99999999999999 -> 1",
      "div 1 99999999999999 -> 0.10000000000000E-13",
      // The rounding carry runs through every digit.
      "div 0.24691357999999 2 -> 0.12345679",
      "div 2000 4 -> 500",
  });
}

TEST(DecimalDivision, ZeroOverflowAndUnderflow) {
  run_cases({
      "div 1 0 -> DZ",
      "div 0 0 -> DZ",
      "div #0012345678901234 #0099999999999999 -> DZ",
      "div 0 5 -> #0000000000000000",
      "div 1E62 1E-10 -> OF",
      // Exponent 128 is tested before normalisation brings it down to 127.
      "div 0.1E63 0.5 -> OF",
      "div 0.1E63 1 -> 0.1E63",
      "div 0.5E-63 5 -> #0100000000000010",
      "div 1E-60 1E10 -> #0000000000000000",
      // Exponent 1 before normalisation, 0 after: zero.
      "div 0.1E-63 2 -> #0000000000000000",
      "div 0.1E-63 0.2 -> 0.5E-63",
  });
}

TEST(DecimalRelations, OrderOfSignsExponentsAndDigits) {
  run_cases({
      "less -3 -2 -> T",
      "less -2 -3 -> F",
      "less 0 -1 -> F",
      "less -1 0 -> T",
      "less 0 0.1E-63 -> T",
      "less_equal 2 2 -> T",
      "less_equal 3 2 -> F",
      "less_equal -3 -2 -> T",
      "equal 0 0 -> T",
      "equal 2 -2 -> F",
      "equal 1.5 1.5 -> T",
      "less 1.25 1.5 -> T",
      "less -1.25 -1.5 -> F",
      "less 0.5 1 -> T",
      "less -1E10 -1 -> T",
      "less 12345678901234 12345678901235 -> T",
      // Zero is recognised by byte 0 alone.
      "equal #0012345678901234 0 -> T",
      "equal #00FFFFFFFFFFFFFF #0012345678901234 -> T",
      "less #0099999999999999 1 -> T",
      "less -1 #0099999999999999 -> T",
      "less_equal #0099999999999999 0 -> T",
  });
}

// Zero results are eight 0 bytes, never a negative zero, and a zero operand
// with stray digit bytes is treated as zero.
TEST(DecimalArithmetic, ZeroOperandWithStrayBytes) {
  run_cases({
      "add #0012345678901234 5 -> 5",
      "sub #0012345678901234 5 -> -5",
      "add -5 #0012345678901234 -> -5",
      "sub -2 -2 -> #0000000000000000",
      "div #0012345678901234 -5 -> #0000000000000000",
  });
  EXPECT_EQ(hex(decimal_subtract(case_value("3"), case_value("3"))), kZeroBytes);
}

bool is_zero_bytes(const Decimal& x) {
  return x == Decimal{};
}

bool is_normalised(const Decimal& x) {
  if (x.exponent() < 1 || x.digit(1) == 0) return false;
  for (int i = 1; i <= Decimal::kDigits; ++i) {
    if (x.digit(i) > 9) return false;
  }
  return true;
}

Decimal random_bytes(std::mt19937_64& random) {
  Decimal x;
  std::uint64_t bits = random();
  for (auto& b : x.bytes) {
    b = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
  return x;
}

// Operands read from a damaged "b" field: any bit pattern, nibbles above 9,
// leading zero digits, exponent 0 with the sign bit. Every result is a
// normalised value or eight 0 bytes, or one of the two errors.
TEST(DecimalArithmetic, ArbitraryBytesGiveNormalisedResults) {
  std::mt19937_64 random(20241124);
  for (int round = 0; round < 200000; ++round) {
    const Decimal left = random_bytes(random);
    Decimal right = random_bytes(random);
    // Bring the exponents close now and then, so that the digits interact.
    if (round % 2 == 0) {
      right.bytes[0] =
          static_cast<std::uint8_t>((right.bytes[0] & 0x80) | ((left.bytes[0] + round % 5) & 0x7F));
    }
    for (int op = 0; op < 3; ++op) {
      try {
        const Decimal result = op == 0   ? decimal_add(left, right)
                               : op == 1 ? decimal_subtract(left, right)
                                         : decimal_divide(left, right);
        ASSERT_TRUE(is_zero_bytes(result) || is_normalised(result))
            << op << " " << hex(left) << " " << hex(right) << " -> " << hex(result);
      } catch (const RuntimeError& error) {
        ASSERT_TRUE(error.code() == codes::kOverflow || error.code() == codes::kDivideByZero);
      }
    }
  }
}

TEST(DecimalNormalise, RepairsOutsideValuesAndKeepsNormalisedOnes) {
  EXPECT_EQ(hex(decimal_normalise(case_value("#4100000000000010"))), "#4100000000000010");
  EXPECT_EQ(hex(decimal_normalise(case_value("#C500000000503412"))), "#C500000000503412");
  // Leading zero digits are shifted out: 0.05 x 10^1 is 0.5.
  EXPECT_EQ(hex(decimal_normalise(case_value("#4100000000000005"))), "#4000000000000050");
  // Shifted out below exponent 1: zero.
  EXPECT_EQ(hex(decimal_normalise(case_value("#0100000000000005"))), kZeroBytes);
  // No digit, or exponent 0 with the sign bit: zero.
  EXPECT_EQ(hex(decimal_normalise(case_value("#C100000000000000"))), kZeroBytes);
  EXPECT_EQ(hex(decimal_normalise(case_value("#8000000000000010"))), kZeroBytes);
  // A nibble above 9 reads as 9.
  EXPECT_EQ(hex(decimal_normalise(case_value("#410000000000001F"))), "#4100000000000019");
}

// Addition agrees with subtraction of the negated operand, is commutative,
// and the relations agree with the sign of the difference, on normalised
// operands of nearby exponents.
TEST(DecimalArithmetic, ConsistentOnRandomNormalisedValues) {
  std::mt19937_64 random(1992);
  auto random_normalised = [&](int exponent) {
    Decimal x;
    x.bytes[0] = static_cast<std::uint8_t>(exponent | ((random() & 1) ? 0x80 : 0));
    for (int i = 1; i <= Decimal::kDigits; ++i) {
      int digit = static_cast<int>(random() % 10);
      if (i == 1 && digit == 0) digit = 1;
      if (random() % 4 == 0) digit = i == 1 ? 9 : (random() % 2 ? 9 : 0);
      const int byte = 8 - (i + 1) / 2;
      x.bytes[byte] |= static_cast<std::uint8_t>(i % 2 ? digit << 4 : digit);
    }
    return x;
  };
  for (int round = 0; round < 50000; ++round) {
    const int exponent = 20 + static_cast<int>(random() % 80);
    const Decimal a = random_normalised(exponent);
    const Decimal b = random_normalised(exponent - static_cast<int>(random() % 18));
    Decimal minus_b = b;
    minus_b.bytes[0] ^= Decimal::kSignBit;
    const Decimal sum = decimal_add(a, b);
    ASSERT_EQ(sum, decimal_add(b, a)) << hex(a) << " " << hex(b);
    ASSERT_EQ(decimal_subtract(a, minus_b), sum) << hex(a) << " " << hex(b);
    const Decimal difference = decimal_subtract(a, b);
    const int sign = difference.is_zero() ? 0 : (difference.is_negative() ? -1 : 1);
    ASSERT_EQ(decimal_compare(a, b), sign) << hex(a) << " " << hex(b);
    ASSERT_EQ(decimal_less(a, b) == kTrue, sign < 0);
    ASSERT_EQ(decimal_equal(a, b) == kTrue, sign == 0);
    ASSERT_EQ(decimal_less_equal(a, b) == kTrue, sign <= 0);
  }
}

}  // namespace
}  // namespace krz
