// The check the scan and the copy make of every transaction record: whether
// its slot holds exactly the values of its file's layout, and where they lie.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "datafiles/transaction_slot.hpp"
#include "runtime/record_slot.hpp"

namespace krz {
namespace {

// A run of TRANSRC2 slots as a practice's file holds them.
std::vector<std::uint8_t> second_file_slots(std::size_t records) {
  const std::size_t length = static_cast<std::size_t>(catalogue::kTransactions2.record_length);
  std::vector<std::uint8_t> slots(records * length);
  for (std::size_t r = 0; r < records; ++r) {
    const SlotValue values[] = {SlotValue::of_string("0102921"),
                                SlotValue::of_string("OFFICE VISIT"),
                                SlotValue::of_string("99213"),
                                SlotValue::of_decimal(decimal_from_integer(45)),
                                SlotValue::of_string("DR"),
                                SlotValue::of_decimal(decimal_from_integer(12)),
                                SlotValue::of_decimal(decimal_from_integer(3)),
                                SlotValue::of_string("1000042"),
                                SlotValue::of_integer(static_cast<std::int16_t>(r % 100))};
    encode_slot(values, {slots.data() + r * length, length});
  }
  return slots;
}

// Checks every slot of a run of TRANSRC2 records with `holds`.
template <typename Holds>
void check_every_slot(benchmark::State& state, Holds holds) {
  constexpr std::size_t kRecords = 2048;
  const std::size_t length = static_cast<std::size_t>(catalogue::kTransactions2.record_length);
  const std::vector<std::uint8_t> slots = second_file_slots(kRecords);
  std::array<ValuePlace, catalogue::kMostTransactionValues> places;
  for (auto _ : state) {
    std::size_t exact = 0;
    for (std::size_t r = 0; r < kRecords; ++r) {
      exact += holds(std::span<const std::uint8_t>(slots.data() + r * length, length), places);
    }
    benchmark::DoNotOptimize(exact);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}

// The general check, which reads the layout's letters as it goes.
void BM_SlotHoldsExactly(benchmark::State& state) {
  check_every_slot(state, [](std::span<const std::uint8_t> slot, std::span<ValuePlace> places) {
    return slot_holds_exactly(slot, catalogue::kTransaction2Layout, places);
  });
}
BENCHMARK(BM_SlotHoldsExactly);

// The same check with the layout unrolled, as the scan and the copy make it.
void BM_SlotHoldsLayout(benchmark::State& state) {
  check_every_slot(state, [](std::span<const std::uint8_t> slot, std::span<ValuePlace> places) {
    return holds_copy_layout(1, slot, places);
  });
}
BENCHMARK(BM_SlotHoldsLayout);

}  // namespace
}  // namespace krz
