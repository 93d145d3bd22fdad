// Warming of the successor table: several chains walked side by side.
#include "datafiles/chain_warming.hpp"

#include <algorithm>
#include <array>

#include "datafiles/patient_record.hpp"

namespace krz {
namespace {

// Steps past which a chain is no longer warmed: far more than a patient's
// chain holds, and a bound for one that comes back into itself.
constexpr int kMostWarmedSteps = 4096;

// The record a patient's head link names; kBroken when the record holds no
// patient text, or the link names no record.
ChainTable::Index head_of(std::span<const std::uint8_t> slot, std::vector<SlotValue>& values,
                          const ChainTable& table) {
  const auto patient = read_patient_record(slot, values);
  return patient ? chain_head(*patient, table) : ChainTable::kBroken;
}

// The entry read stays a read the compiler must make: nothing else uses
// what the warming reads.
void keep_read(ChainTable::Index index) {
  asm volatile("" : : "r"(index));
}

bool leads_on(ChainTable::Index index) {
  return index != ChainTable::kEnd && index != ChainTable::kBroken;
}

}  // namespace

void warm_chains(const ChainTable& table, std::span<const ChainTable::Index> firsts) {
  // The chains still to warm are kept together at the front: a chain that
  // has ended takes the place of the last one, and a step goes over the
  // chains that lead on only.
  std::array<ChainTable::Index, kWarmedPatients> at;
  std::size_t live = 0;
  for (const ChainTable::Index first : firsts.first(std::min(firsts.size(), at.size()))) {
    if (leads_on(first)) at[live++] = first;
  }
  for (int step = 0; step < kMostWarmedSteps && live > 0; ++step) {
    for (std::size_t chain = 0; chain < live;) {
      const ChainTable::Index next = table.successor_if_unnumbered(at[chain]);
      keep_read(next);
      if (leads_on(next)) {
        at[chain++] = next;
      } else {
        at[chain] = at[--live];
      }
    }
  }
}

void warm_patient_chains(RecordSource& patients, std::int64_t from, std::int64_t last,
                         const ChainTable& table) {
  std::array<ChainTable::Index, kWarmedPatients> heads;
  std::vector<SlotValue> values;  // for a record that does not hold exactly a patient text
  SlotRuns slots(patients);
  std::size_t count = 0;
  for (std::int64_t record = from; record <= last && count < heads.size(); ++record) {
    heads[count++] = head_of(slots.slot(record), values, table);
  }
  warm_chains(table, {heads.data(), count});
}

}  // namespace krz
