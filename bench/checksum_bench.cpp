// CRC-32C as the full purge takes it: of a long read run of an old
// transaction file at once, and of its records one slot at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/checksum.hpp"

namespace krz {
namespace {

std::vector<std::uint8_t> run_bytes() {
  std::vector<std::uint8_t> bytes(256u << 10);
  std::uint32_t seed = 1;
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

void BM_ChecksumOfRun(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = run_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(crc32c(0, bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ChecksumOfRun);

// TRANSRC2's 112-byte records one after another.
void BM_ChecksumBySlot(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = run_bytes();
  constexpr std::size_t kSlot = 112;
  for (auto _ : state) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at + kSlot <= bytes.size(); at += kSlot) {
      crc = crc32c(crc, {bytes.data() + at, kSlot});
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ChecksumBySlot);

}  // namespace
}  // namespace krz
