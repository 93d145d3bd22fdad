// The verifications a purge makes before it changes anything: of the whole
// station before a full purge, and of what the clearing reads and writes
// before either purge clears anybody.
#pragma once

#include <cstdint>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "purge/run_context.hpp"

namespace krz {

class PurgeArchive;

// What the verification of the whole station found, for the first pass and
// the journal; the chains themselves are in the table.
struct VerifiedStation {
  // The patients whose whole chain is kept, one bit a PMAS record
  // (VerificationSummary::whole_chains).
  std::vector<bool> whole_chains;
  std::int64_t reachable[2] = {0, 0};
  // The old transaction files' checksums as the verification read them.
  std::uint32_t checksums[2] = {0, 0};
};

// Every chain, tail, mark and the header, read into the table; any defect
// stops the run with "DC" and nothing changed. The archive is asked here
// whether the station keeps one.
VerifiedStation verify_station_first(RunContext& run, ChainTable& table, PurgeArchive& archive);

// The refusal the pass's own read or write would raise at the first bad
// record: its code, text and line, with that patient in progress.
void verify_patient_files_first(RunContext& run, const PurgeArchive& archive);

}  // namespace krz
