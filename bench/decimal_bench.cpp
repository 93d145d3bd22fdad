// Micro-benchmarks of Decimal arithmetic and the text conversions.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "values/decimal.hpp"

namespace krz {
namespace {

// Operand pairs of the kinds the run meets: record numbers and counters, and
// full fourteen-digit values with fractions and cancellation.
const std::array<std::string_view, 8> kTexts = {
    "123456", "1",   "0.33333333333333", "98765432109876",
    "-12.5",  "365", "0.000123",         "99999999999999",
};

std::array<Decimal, 8> operands() {
  std::array<Decimal, 8> values;
  for (std::size_t i = 0; i < kTexts.size(); ++i) values[i] = text_to_decimal(kTexts[i]);
  return values;
}

template <Decimal (*Operation)(Decimal, Decimal)>
void BM_Binary(benchmark::State& state) {
  const auto values = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    Decimal result = Operation(values[i % 8], values[(i + 3) % 8]);
    benchmark::DoNotOptimize(result);
    ++i;
  }
}
BENCHMARK_TEMPLATE(BM_Binary, decimal_add)->Name("decimal_add");
BENCHMARK_TEMPLATE(BM_Binary, decimal_subtract)->Name("decimal_subtract");
BENCHMARK_TEMPLATE(BM_Binary, decimal_divide)->Name("decimal_divide");

void BM_TextToDecimal(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    Decimal result = text_to_decimal(kTexts[i % 8]);
    benchmark::DoNotOptimize(result);
    ++i;
  }
}
BENCHMARK(BM_TextToDecimal)->Name("text_to_decimal");

void BM_DecimalToText(benchmark::State& state) {
  const auto values = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    TempString text = decimal_to_text(values[i % 8]);
    benchmark::DoNotOptimize(text.get());
    ++i;
  }
}
BENCHMARK(BM_DecimalToText)->Name("decimal_to_text");

// The patient number on the screen and a record number in POINTER: the
// text written where the caller wants it, no block made.
void BM_PutDecimalText(benchmark::State& state) {
  const Decimal one = decimal_from_integer(1);
  Decimal record = text_to_decimal("99000");
  char text[kLongestDecimalText];
  for (auto _ : state) {
    record = decimal_add(record, one);
    benchmark::DoNotOptimize(put_decimal_text(record, text));
  }
}
BENCHMARK(BM_PutDecimalText)->Name("put_decimal_text_of_a_record_number");

// What the run does with a record number for every patient and record: one
// more, one less, and the integer for the channel.
void BM_RecordNumberStep(benchmark::State& state) {
  const Decimal one = decimal_from_integer(1);
  Decimal record = text_to_decimal("99000");
  for (auto _ : state) {
    record = decimal_add(record, one);
    std::int32_t previous = decimal_to_long(decimal_subtract(record, one));
    benchmark::DoNotOptimize(previous);
  }
}
BENCHMARK(BM_RecordNumberStep)->Name("record_number_step");

}  // namespace
}  // namespace krz
