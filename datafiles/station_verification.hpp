// The verification of a whole station before a full purge, shared by the
// purge and by krzdata check: the transaction files read once front to back
// into a successor table, then every patient's chain followed through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/record_source.hpp"

namespace krz {

// One thing wrong with the station: whom it concerns ("patient 3 (PMAS
// record 4)", "header (PMAS record 1)") and what it is. A defect that does
// not harm a full purge (next transaction numbers in the header, which the
// purge replaces) is still a defect of the station.
struct StationDefect {
  std::string who;
  std::string what;
  std::int64_t pmas_record = 0;  // the patient's record, 0 for the header
  bool harms_purge = true;
  bool shared_record = false;  // a record reached by two chains
};

struct StationFiles {
  RecordSource& patients;
  RecordSource& dates;
  RecordSource& transactions;   // TRANSREC
  RecordSource& transactions2;  // TRANSRC2
};

struct VerificationSummary {
  std::int64_t patients = 0, deleted = 0, chainless = 0, chains = 0;
  std::int64_t reachable = 0, defects = 0;
  std::int64_t reachable_in[2] = {0, 0};  // per transaction file
  std::int64_t harmful_defects = 0, shared_records = 0;
  std::optional<StationDefect> first_harmful;
  std::uint32_t transaction_checksums[2] = {0, 0};  // CRC-32C of each file as read
};

struct VerificationHooks {
  std::function<void(const StationDefect&)> defect;  // each defect as it is found
  std::function<void(std::int64_t patients)> start;  // the patients to be walked
  std::function<void()> patient_done;
  // Whether a record shared by two chains names the other patient (a second
  // table of four bytes per transaction); otherwise "an earlier patient".
  bool name_owners = true;
};

// Fills table with the transaction files' links and walks every patient
// recorded in PMAS's header. The table is left ready for the copy.
VerificationSummary verify_station(StationFiles files, ChainTable& table,
                                   const VerificationHooks& hooks);

}  // namespace krz
