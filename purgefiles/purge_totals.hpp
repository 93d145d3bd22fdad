// The totals of one purge run (patients, transaction records, sizes of the
// new files) and the one list of the names they are written out under.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datafiles/catalogue.hpp"

namespace krz {

// An empty total was not counted by this run, which is not the same as 0:
//  - the patients are counted by the first pass, which a resumed full purge
//    does not run (the run that was interrupted logged them), nor a run that
//    failed before its mode was decided;
//  - the old transaction files are counted when a full purge opens them, so
//    a quick purge, which leaves them as they are, and a resume have none;
//  - the chains kept whole are counted by a full purge from its
//    verification on; a quick purge copies no chain and has none;
//  - the new files are counted once they bear their final names.
// A failed run keeps what it counted up to the error.
struct PurgeTotals {
  using Count = std::optional<std::int64_t>;

  // PMAS records visited by the first pass (deleted and chainless patients
  // too), patients cleared, patients whose chain is kept (decided for the
  // patient in progress even when its copy then fails).
  Count patients_visited, patients_cleared, patients_kept;
  // Of the patients kept, those whose whole chain a full purge keeps
  // because the marks' rules would start the copy off the patient's own
  // chain, or give it no start.
  Count patients_kept_whole;
  // Records of TRANSREC and TRANSRC2 before the rewrite and after it.
  Count transrec_records_before, transrc2_records_before;
  Count transrec_records_after, transrc2_records_after;
  // Bytes of the new TRANSREC, TRANSRC2 and BILLING.
  Count transrec_bytes_after, transrc2_bytes_after, billing_bytes_after;

  void begin_first_pass() { patients_visited = patients_cleared = patients_kept = 0; }
  void count_visited() { add_one(patients_visited); }
  void count_cleared() { add_one(patients_cleared); }
  void count_kept() { add_one(patients_kept); }
  void count_kept_whole() { add_one(patients_kept_whole); }

 private:
  static void add_one(Count& count) {
    assert(count.has_value());  // begun first: begin_first_pass, the verification
    count = count.value_or(0) + 1;
  }
};

// The name of each total, in the order it is written; every reader and
// writer of totals goes by this list.
struct PurgeTotalName {
  std::string_view name;
  PurgeTotals::Count PurgeTotals::*count;
};
inline constexpr std::array<PurgeTotalName, 11> kPurgeTotalNames{{
    {"patients_visited", &PurgeTotals::patients_visited},
    {"patients_cleared", &PurgeTotals::patients_cleared},
    {"patients_kept", &PurgeTotals::patients_kept},
    {"patients_kept_whole", &PurgeTotals::patients_kept_whole},
    {"transrec_records_before", &PurgeTotals::transrec_records_before},
    {"transrec_records_after", &PurgeTotals::transrec_records_after},
    {"transrc2_records_before", &PurgeTotals::transrc2_records_before},
    {"transrc2_records_after", &PurgeTotals::transrc2_records_after},
    {"transrec_bytes_after", &PurgeTotals::transrec_bytes_after},
    {"transrc2_bytes_after", &PurgeTotals::transrc2_bytes_after},
    {"billing_bytes_after", &PurgeTotals::billing_bytes_after},
}};

// Each transaction file's totals, indexed as the catalogue's table of the
// two files (catalogue::transaction_file).
struct TotalsOfFile {
  PurgeTotals::Count PurgeTotals::*records_before;
  PurgeTotals::Count PurgeTotals::*records_after;
  PurgeTotals::Count PurgeTotals::*bytes_after;
};
inline constexpr TotalsOfFile kTotalsOfFiles[2] = {
    {&PurgeTotals::transrec_records_before, &PurgeTotals::transrec_records_after,
     &PurgeTotals::transrec_bytes_after},
    {&PurgeTotals::transrc2_records_before, &PurgeTotals::transrc2_records_after,
     &PurgeTotals::transrc2_bytes_after},
};

// Whether a total's name begins with the old file's name in small letters
// and an underscore ("transrec_..."), as each file's totals are named.
constexpr bool named_after(std::string_view total, std::string_view file) {
  if (total.size() <= file.size() || total[file.size()] != '_') return false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (total[i] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) return false;
  }
  return true;
}
constexpr bool named_after(PurgeTotals::Count PurgeTotals::*count, int file) {
  for (const PurgeTotalName& total : kPurgeTotalNames) {
    if (total.count == count) {
      return named_after(total.name, catalogue::transaction_file(file).old_file.name);
    }
  }
  return false;
}
// A file's totals stand under its own name in the list, so that the two
// files cannot be swapped in one table and not in the other.
static_assert([] {
  for (int file : {0, 1}) {
    const TotalsOfFile& totals = kTotalsOfFiles[file];
    if (!named_after(totals.records_before, file) || !named_after(totals.records_after, file) ||
        !named_after(totals.bytes_after, file)) {
      return false;
    }
  }
  return true;
}());

}  // namespace krz
