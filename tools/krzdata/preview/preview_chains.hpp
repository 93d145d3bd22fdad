// The patients and transaction chains of a station as krzdata preview
// compares them: read-only views of PMAS and DATES, the successor table of
// TRANSREC and TRANSRC2, and the one chain walk from a head to "END".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "runtime/record_slot.hpp"
#include "shared/mapped_file.hpp"
#include "shared/mapped_records.hpp"

namespace krzdata {

// The parts of a patient's PMAS text that say what a purge did with it.
struct PatientLinks {
  bool readable = false;                // the record holds a patient text
  bool deleted = false;                 // the text "*"
  std::string head;                     // "0000000": no transactions
  std::string master_mark, dates_mark;  // the dates mark from DATES, empty without one
};

class StationChains {
 public:
  // The files data_prefix + "PMAS", "DATES" and trans_prefix + "TRANSREC", "TRANSRC2";
  // a missing transaction file holds no records. ToolError when a file
  // cannot be read.
  StationChains(const std::string& data_prefix, const std::string& trans_prefix);

  // The last PMAS record a purge visits: header value 3 less one.
  std::size_t last_patient_record() const;
  PatientLinks patient(std::size_t record) const;
  // The links of the chain from head to its last record, in order; none when
  // the chain does not reach "END" (a missing record, a loop, no link).
  std::optional<std::vector<std::string>> chain_from(const std::string& head) const;
  std::size_t record_count(int file) const {
    return static_cast<std::size_t>(chains_.record_count(file));
  }

 private:
  RecordView patients_;
  mutable MappedRecords dates_;  // none when there is no DATES
  // Every transaction's successor, as the purge's verification reads them.
  mutable krz::ChainTable chains_;
  mutable std::vector<krz::SlotValue> values_;
};

// What a full purge of the station is noted for, as its own verification
// judges it: by patient number, each patient whose whole chain it keeps
// (its marks would start the copy off the patient's chain, or give it no
// start), with the notice krzdata check gives ("patient 17 (PMAS record
// 18): the master mark ... lies on patient 40's chain; ..."); and the
// station's own, the records it drops for good on a station without an
// archive (keeps_archive false).
struct FullPurgeNotices {
  std::map<std::size_t, std::string> whole_chains;
  std::vector<std::string> station;
};
FullPurgeNotices full_purge_notices(const std::string& data_prefix, const std::string& trans_prefix,
                                    bool keeps_archive);

}  // namespace krzdata
