// The one walk along a chain through the successor table: from a record,
// each record in turn, until one of the stopping rules ends it. Every walk
// of the station (the verification's, the walk to the first mark, the
// numbering of a chain, the tools' readings of a chain) is this walk with a
// visitor of its own; the numbering in integers takes the records of plain
// links in a loop of its own, bounded alike, and this walk's visit for the
// others.
#pragma once

#include <cstdint>

#include "datafiles/chain_table.hpp"

namespace krz {

// Why a walk ended.
enum class WalkEnd {
  kEnd,         // the last record visited holds "END"
  kBroken,      // its link names no record of the files, or it holds none
  kStopped,     // the visitor ended the walk at the record it was given
  kNoEnd,       // more steps than the files hold records: the chain comes back into itself
  kRenumbered,  // it reached a record the copy has numbered, whose old link is gone
};

// Visits from's record, then each successor while the visitor returns true
// and the record visited has one. The visitor is called as
// visit(ChainTable::Index record, ChainTable::Index next) -> bool, next
// being the record's successor, ChainTable::kEnd or ChainTable::kBroken,
// read before the visit: the visitor may number the record it is given.
template <class Table, class Visit>
WalkEnd walk_chain(Table& table, ChainTable::Index from, Visit&& visit) {
  ChainTable::Index record = from;
  for (std::int64_t steps = 0; steps <= table.total_records(); ++steps) {
    if (table.numbered(record)) return WalkEnd::kRenumbered;
    const ChainTable::Index next = table.successor(record);
    if (!visit(record, next)) return WalkEnd::kStopped;
    if (next == ChainTable::kEnd) return WalkEnd::kEnd;
    if (next == ChainTable::kBroken) return WalkEnd::kBroken;
    record = next;
  }
  return WalkEnd::kNoEnd;
}

}  // namespace krz
