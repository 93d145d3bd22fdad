// Benchmarks of files on channels: random record reads of a transaction file,
// appends of new records, and writes of a sequential work file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "runtime/channels.hpp"

namespace krz {
namespace {

constexpr int kRecordLength = 65;  // the first transaction file's record
// Records 1 to this number fill the files that the two record read benchmarks use, and the append
// benchmark starts its file again after this many. It is beyond the range of int16_t, which is why
// write_transaction takes remainders before narrowing.
constexpr std::int32_t kRecords = 100000;

// Owns a fresh directory under the system's temporary one and removes it with all its files at the
// end of the scope. The benchmarks declare it before their Channels, so that it is destroyed after
// them.
class BenchDir {
 public:
  BenchDir() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and root_
    // takes the finished name from it.
    std::string pattern = (std::filesystem::temp_directory_path() / "krz-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~BenchDir() {
    // The overload with an error code does not throw when a removal fails, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string path(const char* name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

// One transaction as the chain copy writes it ("sisbbsi").
void write_transaction(Channels& channels, int channel, std::int32_t n, const StringVar& text,
                       const StringVar& link) {
  // Both remainders keep n within int16_t: n = 65000 gives 0 for the second value and 5000 for the
  // fifth.
  channels.write(
      channel, "sisbbsi",
      {text, static_cast<std::int16_t>(n % 1000), text, decimal_from_integer(12),
       decimal_from_integer(static_cast<std::int16_t>(n % 30000)), link, std::int16_t{1}});
}

void BM_RandomRecordReads(benchmark::State& state) {
  BenchDir dir;
  const ConstString path(dir.path("TRANSREC"));
  const StringVar text("ABCDEFGH"), link("0000042");
  {
    // The file is filled through a Channels that ends with this block, so the timed reads go
    // through a new one that carries nothing over from the writing.
    Channels channels;
    channels.open_new(path, kRecordLength, 10);
    for (std::int32_t n = 1; n <= kRecords; ++n) write_transaction(channels, 10, n, text, link);
  }
  Channels channels;
  channels.open(path, kRecordLength, 10);
  // A fixed seed gives the same sequence of records in repeated runs, so their times can be
  // compared.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> pick(1, kRecords);
  StringVar scratch_text, walk_link;
  Decimal scratch_number;
  for (auto _ : state) {
    // The second and seventh values, written as integers, are read here into a Decimal. Only the
    // sixth, the link, is kept; the others overwrite the same scratch variables.
    channels.read_record(10, pick(random), "sbsbbsb",
                         {scratch_text, scratch_number, scratch_text, scratch_number,
                          scratch_number, walk_link, scratch_number});
    benchmark::DoNotOptimize(walk_link.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomRecordReads);

// Reads that follow chains: mostly near the last record read, as transactions
// of one patient lie close together in time.
void BM_NearbyRecordReads(benchmark::State& state) {
  BenchDir dir;
  const ConstString path(dir.path("TRANSREC"));
  const StringVar text("ABCDEFGH"), link("0000042");
  {
    Channels channels;
    channels.open_new(path, kRecordLength, 10);
    for (std::int32_t n = 1; n <= kRecords; ++n) write_transaction(channels, 10, n, text, link);
  }
  Channels channels;
  channels.open(path, kRecordLength, 10);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> step(1, 200);
  std::int32_t record = 1;
  StringVar scratch_text, walk_link;
  Decimal scratch_number;
  for (auto _ : state) {
    // Moves 2 to 201 records ahead and stays within 1 to kRecords: from 1 a step of 200 leads to
    // 202, from 99990 a step of 20 wraps to 11.
    record = (record + step(random)) % kRecords + 1;
    channels.read_record(10, record, "sbsbbsb",
                         {scratch_text, scratch_number, scratch_text, scratch_number,
                          scratch_number, walk_link, scratch_number});
    benchmark::DoNotOptimize(walk_link.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearbyRecordReads);

// What the purge does for every patient: its DATES record, in the cache,
// read into the same variables patient after patient, and written back.
void BM_CachedDatesRecords(benchmark::State& state) {
  constexpr int kDatesLength = 150;
  constexpr std::int32_t kPatients = 1000;
  BenchDir dir;
  const ConstString path(dir.path("DATES"));
  const StringVar text(std::string(120, 'd'));
  Channels channels;
  channels.open_new(path, kDatesLength, 3);
  for (std::int32_t n = 1; n <= kPatients; ++n) {
    channels.write(3, "siii", {text, std::int16_t{1}, std::int16_t{2}, std::int16_t{3}});
  }
  StringVar dates_text;
  std::int16_t a = 0, b = 0, c = 0;
  std::int32_t record = 0;
  for (auto _ : state) {
    // Goes round the records 1 to 1000: 0 gives 1, and 1000 gives 1 again.
    record = record % kPatients + 1;
    channels.read_record(3, record, "siii", {dates_text, a, b, c});
    channels.write_record(3, record, "siii", {dates_text, a, b, c});
  }
  channels.close(3);
  // One item is a read together with its write back.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedDatesRecords);

void BM_RecordAppends(benchmark::State& state) {
  BenchDir dir;
  const ConstString path(dir.path("TRANS"));
  const StringVar text("ABCDEFGH"), link("0000042");
  Channels channels;
  channels.open_new(path, kRecordLength, 12);
  std::int32_t n = 0;
  for (auto _ : state) {
    // n counts the records in the current file. At 100001 the file is begun again outside the
    // timing, and n becomes 1, not 0, because the write below still belongs to this pass.
    if (++n > kRecords) {  // keep the file at the size of a large station
      state.PauseTiming();
      channels.close(12);
      channels.open_new(path, kRecordLength, 12);
      n = 1;
      state.ResumeTiming();
    }
    write_transaction(channels, 12, n, text, link);
  }
  channels.close(12);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordAppends);

void BM_SequentialWrites(benchmark::State& state) {
  BenchDir dir;
  const ConstString path(dir.path("POINTER"));
  const StringVar head("0000001"), tail("0000009"), mark("0000003");
  Channels channels;
  // Record length 0 opens a sequential file, whose values are written one after another without a
  // record number.
  channels.open_new(path, 0, 14);
  std::int16_t n = 0;
  for (auto _ : state) {
    channels.write(14, "bssss", {decimal_from_integer(++n), head, tail, mark, mark});
    // Starts the number again at 1 well before int16_t would overflow at 32767; the file itself is
    // not restarted.
    if (n == 30000) n = 0;
  }
  channels.close(14);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialWrites);

void BM_SequentialReads(benchmark::State& state) {
  BenchDir dir;
  const ConstString path(dir.path("POINTER"));
  const StringVar head("0000001"), tail("0000009"), mark("0000003");
  {
    Channels channels;
    channels.open_new(path, 0, 14);
    for (std::int16_t n = 1; n <= 30000; ++n) {
      channels.write(14, "bssss", {decimal_from_integer(n), head, tail, mark, mark});
    }
  }
  Channels channels;
  channels.open(path, 0, 14);
  Decimal record;
  StringVar a, b, c, d;
  for (auto _ : state) {
    try {
      channels.read(14, "bssss", {record, a, b, c, d});
    } catch (const EndOfData&) {
      state.PauseTiming();
      channels.close(14);
      channels.open(path, 0, 14);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialReads);

}  // namespace
}  // namespace krz
