// A reference of the full purge's rules for the tests, written from the
// rules alone and kept small: the clearing, the choice of each chain's
// start, the copy with its renumbered links and the new marks, statement by
// statement on a station held in memory, chain by chain, reading records as
// the rules read them (by the link's selector and digits) and comparing
// links as texts. It knows nothing of the program's verification: it says
// what the rules would do and whether that would harm, and a test holds
// the purge to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station.hpp"

namespace krz::testing {

struct ReferenceStation {
  std::vector<Patient> patients;
  std::vector<Transaction> files[2];  // TRANSREC, TRANSRC2
};

// What the rules did with one patient.
struct ReferencePatient {
  bool visited = false;  // neither deleted nor without a chain
  bool cleared = false;
  std::string start;            // the link the copy started from (kept patients)
  bool start_on_chain = true;   // that link names a record of the patient's own chain
  bool tail_names_last = true;  // the new tail names the copy of the chain's last record
};

struct ReferenceResult {
  // The rules' run would stop with an error: a read of a record the files
  // do not have, or a walk or copy that never reaches "END".
  bool fails = false;
  std::vector<ReferencePatient> patients;
  std::vector<PatientLinks> links;    // every patient's links after the run
  std::vector<Transaction> files[2];  // the new TRANSREC and TRANSRC2
  std::vector<int> billing;           // the PMAS records, in order
  // Some kept patient's copy would start off the patient's own chain
  // (another patient's records taken, this one's dropped), or its new tail
  // would name another record, or the run would fail.
  bool harms() const;
};

ReferenceResult reference_full_purge(const ReferenceStation& station);

}  // namespace krz::testing
