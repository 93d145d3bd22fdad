// What a purge does to each patient and in all, found by comparing the
// station before the run with its scratch copy after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "preview_chains.hpp"
#include "purgefiles/purge_totals.hpp"

namespace krzdata {

// Why a patient stays as it is.
namespace unchanged_because {
inline constexpr std::string_view kDeleted = "deleted";
inline constexpr std::string_view kNoText = "no patient text";
inline constexpr std::string_view kNoTransactions = "no transactions";
// A quick purge keeps a marked patient's chain as it stands.
inline constexpr std::string_view kQuickPurge = "quick purge";
}  // namespace unchanged_because

struct PatientOutcome {
  enum class What { kCleared, kKept, kUnchanged };
  std::size_t patient = 0;  // PMAS record - 1
  What what = What::kUnchanged;
  std::string_view reason;  // of an unchanged patient: unchanged_because
  // The old link of the first record kept (kKept).
  std::string from;
  // Transactions of the chain kept and dropped; none when the old chain
  // could not be walked to its end.
  std::optional<std::size_t> kept, dropped;
  // The marks the copy emptied (kKept): a mark that held a link and names
  // no record the copy kept by its text, as "master_mark" or "dates_mark"
  // with the old link.
  std::vector<std::pair<std::string_view, std::string>> emptied;
  // A patient whose whole chain the full purge keeps (kKept): check's
  // notice saying why (whole_chain_notices); empty for any other.
  std::string notice;
};

std::string_view outcome_name(PatientOutcome::What what);

// The patient of the record: before in the station, after in the copy that
// the run left. rewritten: the run put new transaction files in place.
PatientOutcome compare_patient(const StationChains& before, const StationChains& after,
                               std::size_t record, bool rewritten);

// The patients compared so far, and the transactions on their chains that
// the run keeps and drops.
struct PatientCounts {
  std::int64_t visited = 0, cleared = 0, kept = 0, kept_whole = 0;
  std::uint64_t chain_transactions_kept = 0, chain_transactions_dropped = 0;
  void add(const PatientOutcome& outcome);
};

// The totals a run of the mode counts (purge_totals.hpp): the patients by
// the first pass, which a resumed purge does not run; the old files in a
// full purge; the new files after a full purge or its resumption.
struct NewFileSizes {
  std::int64_t transrec_bytes = 0, transrc2_bytes = 0, billing_bytes = 0;
};
// mode: "quick", "full" or "resume".
krz::PurgeTotals totals_of(std::string_view mode, const PatientCounts& patients,
                           const StationChains& before, const StationChains& after,
                           const NewFileSizes& sizes);

}  // namespace krzdata
