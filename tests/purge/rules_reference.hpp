// A reference of the full purge's rules for the tests, written from the
// rules alone and kept small: the clearing, the choice of each chain's
// start, the copy with its renumbered links and the new marks, statement by
// statement on a station held in memory, chain by chain, reading records as
// the rules read them (by the link's selector and digits) and comparing
// links as texts. It knows nothing of the program's verification. It makes
// the purge's two mends of the rules: where the rules would start a
// patient's copy off the patient's own chain, or their walk from the master
// mark gives no start, the whole chain is kept (from its head, both marks
// the new head); and the new tail is the new link of the chain's last
// record. It says what the rules would do, what the mends change and
// whether the run would fail, and a test holds the purge to it.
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
  // The link the rules would start the copy from (kept patients); empty
  // when their walk from the master mark leaves the files or never ends.
  std::string rules_start;
  // The rules' start is not a record of the patient's own chain, or there
  // is none: the copy starts at the head.
  bool kept_whole = false;
  // The rules' tail (the number last given in the file the old tail's
  // selector names) is not the new link of the chain's last record.
  bool tail_mended = false;
  bool tail_names_last = true;  // the new tail names the copy of the chain's last record
};

struct ReferenceResult {
  // The run would stop with an error: the copy of a chain reads a record
  // the files do not have, or never reaches "END".
  bool fails = false;
  std::vector<ReferencePatient> patients;
  std::vector<PatientLinks> links;    // every patient's links after the run
  std::vector<Transaction> files[2];  // the new TRANSREC and TRANSRC2
  std::vector<int> billing;           // the PMAS records, in order
  // The run would fail, or some kept patient's new tail would not name
  // its chain's last record.
  bool harms() const;
  int kept_whole() const;  // patients kept whole
};

ReferenceResult reference_full_purge(const ReferenceStation& station);

}  // namespace krz::testing
