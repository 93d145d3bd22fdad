// Warming of the successor table ahead of a walk: the entries of several
// patients' chains fetched into the processor's cache side by side, so
// that the walks which follow find them there instead of waiting on the
// memory one step at a time.
#pragma once

#include <cstdint>
#include <span>

#include "datafiles/chain_table.hpp"
#include "datafiles/patient_record.hpp"
#include "datafiles/record_source.hpp"

namespace krz {

// How many patients' chains are warmed together: enough to keep the
// memory busy, few enough that their entries stay in the cache until
// they are walked.
inline constexpr std::int64_t kWarmedPatients = 64;

// Reads the entries of the chains that begin at firsts, one step of each
// chain in turn, until each reaches its end, a record already numbered, or
// a bound on the steps (a chain that loops is only warmed so far). Reads
// only: what the walks decide does not depend on it.
void warm_chains(const ChainTable& table, std::span<const ChainTable::Index> firsts);

// The record a patient's head link names, where a warming begins; kBroken
// when the link names no record.
inline ChainTable::Index chain_head(const PatientRecord& patient, const ChainTable& table) {
  const RecordPlace place = place_of_link(patient.head());
  return table.exists(place) ? table.index_of(place) : ChainTable::kBroken;
}

// Warms the chains of the patients in PMAS records from to last (at most
// kWarmedPatients of them), from the head link of each record that holds a
// patient text; records that do not are left to the walk.
void warm_patient_chains(RecordSource& patients, std::int64_t from, std::int64_t last,
                         const ChainTable& table);

}  // namespace krz
