// Transaction links read and written as the purge's loops take them: the
// scan reading every record's link into the successor table, the copy
// writing each new link into its record, the numbering's link texts and
// the six digits of a counter kept as a decimal.
#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/link.hpp"

namespace krz {
namespace {

constexpr std::int64_t kRecords = 1'000'000;

// Every record's link as the old files hold it, strewn over both files.
const std::vector<std::string>& link_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> record(1, kRecords / 2);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      out.push_back(link_naming({static_cast<int>(random() & 1), record(random)}));
    }
    return out;
  }();
  return texts;
}

void BM_PlaceOfLink(benchmark::State& state) {
  const auto& texts = link_texts();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::string& text : texts) sum += place_of_link(text).record;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlaceOfLink);

void BM_TableFilledFromLinks(benchmark::State& state) {
  const auto& texts = link_texts();
  ChainTable table;
  table.reset(kRecords / 2, kRecords / 2);
  for (auto _ : state) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      table.set_link(static_cast<ChainTable::Index>(i), texts[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TableFilledFromLinks);

void BM_LinkTextsOfTheTable(benchmark::State& state) {
  const auto& texts = link_texts();
  ChainTable table;
  table.reset(kRecords / 2, kRecords / 2);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    table.set_link(static_cast<ChainTable::Index>(i), texts[i]);
  }
  for (auto _ : state) {
    std::size_t sum = 0;
    for (ChainTable::Index i = 0; i < kRecords; ++i) sum += table.link_text(i)[6];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LinkTextsOfTheTable);

void BM_NumberedLinksWritten(benchmark::State& state) {
  std::vector<char> records(static_cast<std::size_t>(kRecords) * catalogue::kLinkLength);
  for (auto _ : state) {
    for (std::int32_t n = 0; n < kRecords; ++n) {
      const std::span<char> into(records.data() + static_cast<std::size_t>(n) * 7, 7);
      Link(n % 2 == 0 ? '0' : '1', n % catalogue::kHighestLinkNumber + 1).write(into);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NumberedLinksWritten);

void BM_SixDigitsOfACounter(benchmark::State& state) {
  const Decimal counter = decimal_from_integer(4242);
  for (auto _ : state) benchmark::DoNotOptimize(catalogue::six_digits(counter));
}
BENCHMARK(BM_SixDigitsOfACounter);

}  // namespace
}  // namespace krz
