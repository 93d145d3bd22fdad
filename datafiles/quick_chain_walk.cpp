// The quick walk of a chain that holds nothing to report.
#include "datafiles/quick_chain_walk.hpp"

namespace krz {
namespace {

// Takes back the reach and the owner of the first count records from first.
void take_back(ChainTable& table, ChainTable::Index first, std::int64_t count,
               std::vector<std::uint32_t>& owners) {
  ChainTable::Index at = first;
  for (std::int64_t i = 0; i < count; ++i) {
    table.unmark_reached(at);
    if (!owners.empty()) owners[at] = 0;  // as a record no chain reaches
    at = table.successor(at);
  }
}

// The walk, with the owners named or not (NamesOwners), so that the loop
// asks it once.
template <bool NamesOwners>
bool walk_quickly_naming(ChainTable& table, ChainTable::Index first,
                         const std::array<ChainTable::Index, 2>& marked, std::uint32_t patient,
                         std::vector<std::uint32_t>& owners, QuickWalk& walk) {
  walk = QuickWalk{};
  const auto first_file_records = static_cast<ChainTable::Index>(table.record_count(0));
  ChainTable::Index at = first;
  ChainTable::Index holder = QuickWalk::kNoRecord;
  std::int64_t length = 0, in_first_file = 0;
  for (;;) {
    // Met before (a loop, or another patient's record), or one the copy
    // cannot carry: the general walk reports it.
    if (table.reached(at) || table.uncopyable(at)) break;
    const ChainTable::Index next = table.successor(at);
    table.mark_reached(at);
    if constexpr (NamesOwners) owners[at] = patient;
    for (std::size_t m = 0; m < marked.size(); ++m) {
      if (at == marked[m]) {
        walk.mark_position[m] = length;
        walk.mark_holder[m] = holder;
      }
    }
    in_first_file += at < first_file_records ? 1 : 0;
    ++length;
    // "END", or no link or one naming no record: the two highest values, told
    // apart only once the chain stops.
    static_assert(ChainTable::kEnd == ChainTable::kBroken + 1);
    if (next >= ChainTable::kBroken) {
      if (next == ChainTable::kBroken) break;
      walk.length = length;
      walk.in_first_file = in_first_file;
      walk.last = at;
      walk.before_last = holder;
      return true;
    }
    holder = at;
    at = next;
  }
  take_back(table, first, length, owners);
  return false;
}

}  // namespace

bool walk_quickly(ChainTable& table, ChainTable::Index first,
                  const std::array<ChainTable::Index, 2>& marked, std::uint32_t patient,
                  std::vector<std::uint32_t>& owners, QuickWalk& walk) {
  return owners.empty() ? walk_quickly_naming<false>(table, first, marked, patient, owners, walk)
                        : walk_quickly_naming<true>(table, first, marked, patient, owners, walk);
}

}  // namespace krz
