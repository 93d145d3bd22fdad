// The verification's quick walk of a patient's chain: a tight loop for a
// chain that holds nothing to report, beside the verification's own walk,
// which stays the definition. A chain is quick when every record on it is
// reached for the first time, holds exactly its copy layout (the copy can
// carry it), has a link that names a record of the files, and the last
// holds "END". The loop marks each record reached and names its owner, as
// the general walk does, and notes where on the chain the records the two
// marks name lie. At the first record that is not so it takes back all it
// marked, and the general walk judges the chain from its head, reporting
// each defect in its order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "datafiles/chain_table.hpp"

namespace krz {

// What a quick walk found. kNoRecord: no record (the head holds the link).
struct QuickWalk {
  static constexpr ChainTable::Index kNoRecord = ChainTable::kBroken;
  std::int64_t length = 0;                    // records on the chain
  std::int64_t in_first_file = 0;             // of them, in TRANSREC
  ChainTable::Index last = 0;                 // the chain's last record
  ChainTable::Index before_last = kNoRecord;  // the record whose link names it
  // For each marked record: its place on the chain (-1: off the chain) and
  // the record whose link leads to it there.
  std::array<std::int64_t, 2> mark_position = {-1, -1};
  std::array<ChainTable::Index, 2> mark_holder = {kNoRecord, kNoRecord};
};

// Walks the chain from first (a record of the files) when it is quick, with
// marked the records the master and dates marks name (kNoRecord where one
// names none); owners, when not empty, takes patient for each record. False,
// with the table and owners as they were, when the chain is not quick.
bool walk_quickly(ChainTable& table, ChainTable::Index first,
                  const std::array<ChainTable::Index, 2>& marked, std::uint32_t patient,
                  std::vector<std::uint32_t>& owners, QuickWalk& walk);

}  // namespace krz
