// Decimal arithmetic: addition, subtraction, division and the relations, on
// a 16-digit work register with two guard digits.
#include <cassert>
#include <cstdint>
#include <optional>

#include "values/decimal.hpp"
#include "values/decimal_whole.hpp"
#include "values/runtime_error.hpp"

namespace krz {

namespace {

// ---------------------------------------------------------------------------
// The work register
// ---------------------------------------------------------------------------
// Sixteen packed BCD digits w1 ... w16 in one 64-bit word, w1 in bits 63-60
// and w16 in bits 3-0, so that a shift by one digit is a shift by four bits
// and two packed words compare like the numbers they hold. w1 to w14 become
// the result's digits; w15 and w16 are the guard digits: they receive the
// digits shifted out of the fourteen, decide the rounding, and are dropped.
// The exponent is held wider than 7 bits so that results above 127 and below
// 1 are recognised before they are stored.
using Digits = std::uint64_t;

constexpr int kRegisterDigits = 16;
constexpr int kMaxExponent = 127;
constexpr Digits kGuardMask = 0xFF;    // w15 w16
constexpr Digits kHalfInGuard = 0x50;  // guard digits reading 5 and 0
constexpr Digits kFourteenDigits = 0x00FFFFFFFFFFFFFFull;
constexpr Digits kOneThenThirteenZeros = 0x0010000000000000ull;  // 1 then 13 zeros

struct WorkRegister {
  Digits digits = 0;
  int exponent = 0;
  bool negative = false;
};

constexpr Decimal kZero{};

int top_digit(Digits w) {
  return static_cast<int>(w >> 60);
}
bool top_two_digits_zero(Digits w) {
  return (w >> 56) == 0;
}

// A Decimal's fourteen digits as a packed word, d1 in bits 55-52.
Digits fourteen_digits(const Decimal& x) {
  return whole::packed_digits(x);
}

// Packed BCD sum of two sixteen-digit words; `carry` reports a carry out of w1.
Digits bcd_add(Digits a, Digits b, bool& carry) {
  Digits sum = 0;
  unsigned carry_digit = 0;
  for (int shift = 0; shift < 4 * kRegisterDigits; shift += 4) {
    unsigned digit = static_cast<unsigned>((a >> shift) & 0xF) +
                     static_cast<unsigned>((b >> shift) & 0xF) + carry_digit;
    carry_digit = digit >= 10 ? 1 : 0;
    if (carry_digit != 0) digit -= 10;
    sum |= static_cast<Digits>(digit) << shift;
  }
  carry = carry_digit != 0;
  return sum;
}

// Packed BCD difference a - b of two sixteen-digit words, a >= b.
Digits bcd_subtract(Digits a, Digits b) {
  assert(a >= b);
  Digits difference = 0;
  int borrow = 0;
  for (int shift = 0; shift < 4 * kRegisterDigits; shift += 4) {
    int digit =
        static_cast<int>((a >> shift) & 0xF) - static_cast<int>((b >> shift) & 0xF) - borrow;
    borrow = digit < 0 ? 1 : 0;
    if (borrow != 0) digit += 10;
    difference |= static_cast<Digits>(digit) << shift;
  }
  return difference;
}

// The stored form: exponent 0 (or below) is zero, eight 0 bytes; otherwise
// byte 0 is sign and exponent and bytes 7 down to 1 take w1 w2 ... w13 w14.
Decimal store(const WorkRegister& r) {
  assert(r.exponent <= kMaxExponent);
  if (r.exponent <= 0) return kZero;
  // The guard digits are dropped.
  return whole::from_packed_digits(
      static_cast<std::uint8_t>((r.negative ? Decimal::kSignBit : 0) | r.exponent), r.digits >> 8);
}

// Normalisation: while w1 is 0, shift left by two digits when w2 is 0 as
// well, else by one, lowering the exponent to match; zeros enter at w16. As
// soon as the exponent falls below 0 the value is below the range and the
// result is zero (false is returned). A register of all zeros ends as zero.
bool normalise(WorkRegister& r) {
  while (top_digit(r.digits) == 0) {
    if (top_two_digits_zero(r.digits)) {
      r.digits <<= 8;
      r.exponent -= 2;
    } else {
      r.digits <<= 4;
      r.exponent -= 1;
    }
    if (r.exponent < 0) return false;
  }
  return true;
}

// Rounding, half up on the guard digits: when w15 w16 read 50 or more, 1 is
// added to w14 and the carry runs up towards w1. A carry out of w1 (all
// fourteen digits were 9) leaves 1 followed by zeros and raises the exponent;
// above 127 that is "OF". The guard digits are cleared either way.
void round_half_up(WorkRegister& r) {
  Digits fourteen = r.digits >> 8;
  if ((r.digits & kGuardMask) >= kHalfInGuard) {
    bool carry = false;
    fourteen = bcd_add(fourteen, 1, carry);
    if (fourteen > kFourteenDigits) {  // the carry has left w1
      fourteen = kOneThenThirteenZeros;
      if (++r.exponent > kMaxExponent) rt_raise(codes::kOverflow);
    }
  }
  r.digits = fourteen << 8;
}

// ---------------------------------------------------------------------------
// Operands from outside
// ---------------------------------------------------------------------------
// The operations rely on normalised operands, but a Decimal may come from a
// data file's "b" field written by anything. Such a value is brought into
// normalised form first, so that no operation produces a malformed result:
// a nibble above 9 reads as 9, leading zero digits are shifted out (lowering
// the exponent), and a value with no digit left or an exponent below 1 is
// zero. A normalised value passes unchanged, bytes and all.

// A nibble is above 9 when its bit 3 is set together with bit 2 or bit 1;
// all fourteen are tested at once on the packed word.
bool is_normalised(const Decimal& x) {
  if (x.is_zero()) return true;
  if (x.exponent() == 0 || x.digit(1) == 0) return false;
  return whole::all_decimal_digits(fourteen_digits(x));
}

}  // namespace

Decimal decimal_normalise(Decimal x) {
  if (x.is_zero()) return kZero;
  if (is_normalised(x)) return x;
  Digits w = 0;
  for (int i = 1; i <= Decimal::kDigits; ++i) {
    int digit = x.digit(i) > 9 ? 9 : x.digit(i);
    w = (w << 4) | static_cast<Digits>(digit);
  }
  if (w == 0) return kZero;
  int exponent = x.exponent();
  while ((w >> 52) == 0) {  // d1 is 0
    w <<= 4;
    --exponent;
  }
  WorkRegister r{w << 8, exponent, x.is_negative()};
  return store(r);
}

// ---------------------------------------------------------------------------
// Relations
// ---------------------------------------------------------------------------
// Bytewise on normalised values: zero (byte 0 equal to 0 on both sides) is
// equal to zero; with different signs the positive side is greater; else the
// exponents and then the digit bytes 7 down to 1 are compared as unsigned
// numbers, the first difference deciding, reversed for negative operands.
// Zero, with sign 0 and exponent 0, lies below every positive value and above
// every negative one.

int decimal_compare(Decimal left, Decimal right) {
  if (left.is_zero() && right.is_zero()) return 0;
  if (left.is_negative() != right.is_negative()) return left.is_negative() ? -1 : 1;
  const int order = left.is_negative() ? -1 : 1;
  if (left.exponent() != right.exponent()) {
    return left.exponent() < right.exponent() ? -order : order;
  }
  for (int byte = 7; byte >= 1; --byte) {
    if (left.bytes[byte] != right.bytes[byte]) {
      return left.bytes[byte] < right.bytes[byte] ? -order : order;
    }
  }
  return 0;
}

Truth decimal_less(Decimal left, Decimal right) {
  return decimal_compare(left, right) < 0 ? kTrue : kFalse;
}

Truth decimal_equal(Decimal left, Decimal right) {
  return decimal_compare(left, right) == 0 ? kTrue : kFalse;
}

Truth decimal_less_equal(Decimal left, Decimal right) {
  return decimal_compare(left, right) <= 0 ? kTrue : kFalse;
}

// ---------------------------------------------------------------------------
// Addition and subtraction
// ---------------------------------------------------------------------------
// A is the operand with the smaller exponent, B the other. A's digits are
// shifted right by the alignment shift d (B's exponent minus A's) into the
// register, the digits passing w14 landing in the guard digits. Equal signs
// add B's fourteen digits (the guard digits take no part); different signs
// subtract the smaller magnitude from the larger, B's guard digits being 0
// so that A's guard digits take part in the borrow. After a subtraction the
// register is normalised, and guard digits reading exactly 5 and 0 when d
// was 3 or more are dropped without rounding; every other result is rounded
// half up on its guard digits.

// Apart from whole numbers, in seven steps:
//   1. A and B: A has the smaller exponent.
//   2. Zero operands: the other operand is the sum.
//   3. A shift of 16 or more leaves B as the sum.
//   4. A's digits into the register, shifted right by d.
//   5. Same signs: B's digits added, carry, rounding.
//   6. Different signs: the smaller magnitude subtracted, normalisation, the
//      guard digits dropped or rounded.
//   7. The register stored as the result.
Decimal decimal_add(Decimal left, Decimal right) {
  // Whole numbers whose exact sum has at most fourteen digits (record
  // numbers, counters): every digit of both lies before the point, so none
  // reaches the guard digits, nothing is rounded, and the register's result
  // is the exact sum, whose normalised form is the only one. Their
  // normalisation would change no digit before the point.
  if (auto sum = whole::exact_sum(left, right)) return *sum;
  left = decimal_normalise(left);
  right = decimal_normalise(right);

  // Step 1: A has the smaller exponent.
  const bool left_is_a = left.exponent() <= right.exponent();
  const Decimal a = left_is_a ? left : right;
  const Decimal b = left_is_a ? right : left;

  // Step 2: zero operands.
  if (b.is_zero()) return kZero;
  if (a.is_zero()) return b;

  // Step 3: an alignment shift of 16 or more moves all of A out of the
  // register, so B stands unchanged.
  const int shift = b.exponent() - a.exponent();
  if (shift >= kRegisterDigits) return b;
  assert(shift >= 0 && shift < kRegisterDigits);

  // Step 4: A's digits into w1 to w14, guard digits 0, shifted right by d.
  WorkRegister r{(fourteen_digits(a) << 8) >> (4 * shift), b.exponent(), false};
  const Digits b_digits = fourteen_digits(b) << 8;  // guard digits 0

  if (a.is_negative() == b.is_negative()) {
    // Step 5: same signs; a carry out of w1 shifts the register right by one
    // digit (w16 is lost) and puts 1 in w1.
    r.negative = a.is_negative();
    bool carry = false;
    r.digits = bcd_add(r.digits, b_digits, carry);
    if (carry) {
      r.digits = (r.digits >> 4) | (Digits{1} << 60);
      if (++r.exponent > kMaxExponent) rt_raise(codes::kOverflow);
    }
    round_half_up(r);
    return store(r);
  }

  // Step 6: different signs; w1 to w14 against B's digits.
  if ((r.digits >> 8) >= (b_digits >> 8)) {
    r.digits = bcd_subtract(r.digits, b_digits);
    r.negative = a.is_negative();
  } else {
    r.digits = bcd_subtract(b_digits, r.digits);
    r.negative = b.is_negative();
  }
  if (!normalise(r)) return kZero;
  if ((r.digits & kGuardMask) == kHalfInGuard && shift >= 3) {
    r.digits &= ~kGuardMask;  // dropped without rounding
  } else {
    round_half_up(r);
  }
  // Step 7: the register stored.
  return store(r);
}

Decimal decimal_subtract(Decimal left, Decimal right) {
  // left + (-right); a zero right operand keeps its sign bit clear.
  if (!right.is_zero()) right.bytes[0] ^= Decimal::kSignBit;
  return decimal_add(left, right);
}

// ---------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------
// A zero divisor is "DZ" before anything else. The quotient's exponent is
// left's minus right's plus 65, tested before normalisation: above 127 is
// "OF" even when the first quotient digit turns out to be 0, below 0 is zero.
// Sixteen quotient digits are developed by long division of left's digits
// by right's; the register is then normalised (at most one digit, since a
// first digit of 0 is followed by a non-zero one), rounded and stored.

namespace {

// The fourteen digits of x as a whole number (0.d1...d14 scaled by 10^14).
std::uint64_t digits_as_integer(const Decimal& x) {
  std::uint64_t value = 0;
  for (int i = 1; i <= Decimal::kDigits; ++i)
    value = value * 10 + static_cast<unsigned>(x.digit(i));
  return value;
}

// q1 ... q16 of 0.d1...d14 / 0.r1...r14 as a packed word. For each position
// the quotient digit is the largest k from 0 to 9 whose multiple k x divisor
// does not exceed the partial remainder; the remainder loses that multiple
// and moves up one digit. Because the divisor is normalised (at least 0.1)
// and the dividend below 1, the remainder stays below ten times the divisor
// and k never exceeds 9; that largest k is the integer quotient, which this
// takes directly instead of searching a table of multiples.
Digits long_division(std::uint64_t dividend, std::uint64_t divisor) {
  assert(divisor != 0);
  std::uint64_t remainder = dividend;
  Digits quotient = 0;
  for (int position = 0; position < kRegisterDigits; ++position) {
    assert(remainder < 10 * divisor);
    const std::uint64_t k = remainder / divisor;
    remainder = (remainder - k * divisor) * 10;
    quotient = (quotient << 4) | k;
  }
  return quotient;
}

}  // namespace

// In six steps:
//   1. A zero divisor: "DZ".
//   2. A zero dividend: the quotient is zero.
//   3. Sign and exponent, tested before normalisation.
//   4. The digits of both as whole numbers.
//   5. Sixteen quotient digits by long division.
//   6. Normalisation, rounding, the register stored.
Decimal decimal_divide(Decimal left, Decimal right) {
  left = decimal_normalise(left);
  right = decimal_normalise(right);

  // Steps 1 and 2: zero operands.
  if (right.is_zero()) rt_raise(codes::kDivideByZero);
  if (left.is_zero()) return kZero;

  // Step 3: sign and exponent, tested before normalisation.
  WorkRegister r;
  r.negative = left.is_negative() != right.is_negative();
  r.exponent = left.exponent() - right.exponent() + 65;
  if (r.exponent > kMaxExponent) rt_raise(codes::kOverflow);
  if (r.exponent < 0) return kZero;

  // Steps 4 and 5: sixteen quotient digits.
  r.digits = long_division(digits_as_integer(left), digits_as_integer(right));

  // Step 6: normalise, round, store.
  if (!normalise(r)) return kZero;
  round_half_up(r);
  return store(r);
}

}  // namespace krz
