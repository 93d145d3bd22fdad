// Fuzz target: text_to_decimal and the decimal operations on arbitrary
// 8-byte operands. Every result is zero (eight 0 bytes) or normalised, the
// only errors are "OF" and "DZ" where they belong, the relations agree with
// one another, and the text of every result reads back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "scratch_dir.hpp"
#include "values/decimal.hpp"
#include "values/runtime_error.hpp"

namespace krz::fuzz {
namespace {

std::string hex(const Decimal& x) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : x.bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
    text += ' ';
  }
  return text;
}

bool is_plain_zero(const Decimal& x) {
  return std::all_of(x.bytes.begin(), x.bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool is_normalised(const Decimal& x) {
  if (x.is_zero() || x.exponent() < 1 || x.digit(1) == 0) return false;
  for (int i = 1; i <= Decimal::kDigits; ++i) {
    if (x.digit(i) > 9) return false;
  }
  return true;
}

// What an operation was given, spelt out only for a finding.
struct Operands {
  const Decimal* left = nullptr;
  const Decimal* right = nullptr;
  std::string_view text;
  std::string describe() const {
    if (left == nullptr) return "\"" + std::string(text) + "\"";
    return right == nullptr ? hex(*left) : hex(*left) + "and " + hex(*right);
  }
};

// A result of an operation: zero as eight 0 bytes or normalised, and its
// texts read back to exactly its bytes.
void check_result(const Decimal& x, const char* operation, const Operands& given) {
  if (is_plain_zero(x)) return;
  if (!is_normalised(x))
    finding(operation, "not normalised: " + hex(x) + "from " + given.describe());
  const Decimal back = text_to_decimal(decimal_to_text(x));
  if (back != x) {
    finding(operation, "text does not read back: " + hex(x) + "-> \"" + decimal_to_string(x) +
                           "\" -> " + hex(back));
  }
  const std::string plain = decimal_to_plain_text(x);
  if (text_to_decimal(plain) != x) {
    finding(operation, "plain text does not read back: " + hex(x) + "-> \"" + plain + "\"");
  }
}

// An arithmetic operation: a result to check, or the run-time error allowed.
template <class Operation>
void check_arithmetic(const char* name, Operation&& operation, const Operands& given,
                      bool may_divide_by_zero) {
  Decimal result;
  try {
    result = operation();
  } catch (const RuntimeError& error) {
    if (error.code() == codes::kOverflow) return;
    if (error.code() == codes::kDivideByZero && may_divide_by_zero) return;
    finding(name,
            "unexpected error " + error_code_letters(error.code()) + " from " + given.describe());
  }
  check_result(result, name, given);
}

void check_relations(const Decimal& a, const Decimal& b, const Operands& operands) {
  const Truth less = decimal_less(a, b);
  const Truth equal = decimal_equal(a, b);
  const Truth less_equal = decimal_less_equal(a, b);
  const Truth greater = decimal_less(b, a);
  for (Truth t : {less, equal, less_equal, greater}) {
    if (t != kTrue && t != kFalse)
      finding("relation", "truth value not -1 or 0: " + operands.describe());
  }
  if (less_equal != (less | equal)) finding("relation", "<= is not < or =: " + operands.describe());
  if ((less & greater) != kFalse) finding("relation", "both < and >: " + operands.describe());
  if ((less | equal | greater) != kTrue)
    finding("relation", "neither <, = nor >: " + operands.describe());
  if (equal != decimal_equal(b, a)) finding("relation", "= not symmetric: " + operands.describe());
}

void check_pair(const Decimal& a, const Decimal& b) {
  const Operands operands{&a, &b, {}};
  check_arithmetic(
      "add", [&] { return decimal_add(a, b); }, operands, false);
  check_arithmetic(
      "subtract", [&] { return decimal_subtract(a, b); }, operands, false);
  // A divisor from outside whose digits are all 0 is zero once normalised.
  check_arithmetic(
      "divide", [&] { return decimal_divide(a, b); }, operands, decimal_normalise(b).is_zero());
  check_relations(a, b, operands);
  // The operand order of an addition only picks which one is aligned.
  try {
    if (decimal_add(a, b) != decimal_add(b, a))
      finding("add", "not commutative: " + operands.describe());
  } catch (const RuntimeError&) {
    // Overflow one way is overflow the other way: checked by the results above.
  }
}

void check_single(const Decimal& x) {
  const Operands operand{&x, nullptr, {}};
  check_result(decimal_normalise(x), "normalise", operand);
  check_result(decimal_integer_part(x), "integer part", operand);
  if (!is_plain_zero(decimal_subtract(x, x)))
    finding("subtract", "x - x not zero: " + operand.describe());
  (void)decimal_to_long(x);
  std::int16_t n;
  std::memcpy(&n, x.bytes.data(), sizeof n);
  if (decimal_to_long(decimal_from_integer(n)) != n) {
    finding("from integer", "does not come back: " + std::to_string(n));
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  // The bytes as a text first, as a digit field cut from a record would be.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_result(text_to_decimal(text), "text_to_decimal", Operands{nullptr, nullptr, text});

  const std::size_t count = size / sizeof(Decimal);
  auto operand = [&](std::size_t i) {
    Decimal x;
    std::memcpy(x.bytes.data(), data + i * sizeof(Decimal), sizeof(Decimal));
    return x;
  };
  for (std::size_t i = 0; i < count; ++i) {
    check_single(operand(i));
    if (i + 1 < count) check_pair(operand(i), operand(i + 1));
  }
}

}  // namespace
}  // namespace krz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  krz::fuzz::run(data, size);
  return 0;
}
