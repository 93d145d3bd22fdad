// The walk of every patient's chain through a successor table larger than
// the processor's cache, chain after chain as the verification and the
// numbering take them: without warming, and with the chains of a group of
// patients warmed side by side first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/chain_warming.hpp"

namespace krz {
namespace {

// A million records in chains of about seven, their records strewn over
// the table as a practice's transactions are over its files.
struct Station {
  ChainTable table;
  std::vector<ChainTable::Index> heads;
};

const Station& station() {
  static const Station built = [] {
    constexpr std::int64_t kRecords = 1'000'000;
    Station s;
    s.table.reset(kRecords, 0);
    std::vector<ChainTable::Index> order(kRecords);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> length(1, 13);
    for (std::size_t at = 0; at < order.size();) {
      const std::size_t end = std::min(order.size(), at + static_cast<std::size_t>(length(random)));
      s.heads.push_back(order[at]);
      for (; at + 1 < end; ++at) {
        s.table.set_link(order[at], link_naming(s.table.place_of(order[at + 1])));
      }
      s.table.set_link(order[at++], "END");
    }
    return s;
  }();
  return built;
}

std::int64_t walk_all(const Station& s, std::size_t warmed) {
  std::int64_t steps = 0;
  for (std::size_t at = 0; at < s.heads.size(); ++at) {
    if (warmed > 0 && at % warmed == 0) {
      warm_chains(s.table, {s.heads.data() + at, std::min(warmed, s.heads.size() - at)});
    }
    walk_chain(s.table, s.heads[at], [&](ChainTable::Index, ChainTable::Index) {
      ++steps;
      return true;
    });
  }
  return steps;
}

void BM_WalkEveryChain(benchmark::State& state) {
  const Station& s = station();
  const auto warmed = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(walk_all(s, warmed));
  state.SetItemsProcessed(state.iterations() * s.table.total_records());
}
BENCHMARK(BM_WalkEveryChain)
    ->Arg(0)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(kWarmedPatients)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace krz
