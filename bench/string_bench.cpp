// Micro-benchmarks of the string operations the purge uses in its inner loops:
// rebuilding record texts from 3 and 6 pieces, cutting fields, comparing links.
#include <benchmark/benchmark.h>

#include "values/string_value.hpp"

namespace krz {
namespace {

void BM_ConcatThreePieces(benchmark::State& state) {
  StringVar date("011593");
  ConstString link("0000123");
  for (auto _ : state) {
    TempString record = str_concat_n(date, make_temp("1"), link);
    benchmark::DoNotOptimize(record.get());
  }
}
BENCHMARK(BM_ConcatThreePieces);

void BM_ConcatSixPieces(benchmark::State& state) {
  StringVar name("SMITH JOHN          ");
  StringVar head("0000123");
  StringVar tail("1000456");
  ConstString end("END");
  for (auto _ : state) {
    TempString record = str_concat_n(name, head, make_temp("0"), tail, end, make_temp("00000.00"));
    benchmark::DoNotOptimize(record.get());
  }
}
BENCHMARK(BM_ConcatSixPieces);

void BM_MidOfRecordText(benchmark::State& state) {
  StringVar record(std::string(128, 'R'));
  for (auto _ : state) {
    TempString field = rt_mid(record, 41, 7);
    benchmark::DoNotOptimize(field.get());
  }
}
BENCHMARK(BM_MidOfRecordText);

void BM_StrEqOfLinks(benchmark::State& state) {
  StringVar link("0000123");
  ConstString none("0000000");
  for (auto _ : state) benchmark::DoNotOptimize(rt_str_eq(link, none));
}
BENCHMARK(BM_StrEqOfLinks);

}  // namespace
}  // namespace krz
