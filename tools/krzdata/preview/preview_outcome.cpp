// Comparing a patient before and after a purge, and the run's totals from
// the comparison and the new files.
#include "preview_outcome.hpp"

#include "datafiles/catalogue.hpp"
#include "purgefiles/purge_log_format.hpp"

namespace krzdata {

// kUnchanged leaves the switch for the last return rather than a default label, so a compiler that
// checks enum switches can point out an enumerator added later.
std::string_view outcome_name(PatientOutcome::What what) {
  switch (what) {
    case PatientOutcome::What::kCleared:
      return "cleared";
    case PatientOutcome::What::kKept:
      return "kept";
    case PatientOutcome::What::kUnchanged:
      break;
  }
  return "unchanged";
}

// The old chain is walked from the old head, the new one from the new head:
// what the new chain holds is the old chain's end, from the first record
// kept on.
PatientOutcome compare_patient(const StationChains& before, const StationChains& after,
                               std::size_t record, bool rewritten) {
  // A new outcome starts as kUnchanged, so the early returns below need to set just the reason.
  PatientOutcome outcome;
  outcome.patient = record - 1;
  const PatientLinks old_links = before.patient(record);
  if (!old_links.readable || old_links.deleted) {
    outcome.reason = old_links.readable ? unchanged_because::kDeleted : unchanged_because::kNoText;
    return outcome;
  }
  if (old_links.head == krz::catalogue::kNoLink) {
    outcome.reason = unchanged_because::kNoTransactions;
    return outcome;
  }
  // Walked before the new links are looked at, because a cleared patient's dropped count is the
  // old length too. It stays empty when the walk misses "END".
  const auto old_chain = before.chain_from(old_links.head);
  const std::optional<std::size_t> old_length =
      old_chain ? std::optional(old_chain->size()) : std::nullopt;
  const PatientLinks new_links = after.patient(record);
  if (new_links.head == krz::catalogue::kNoLink) {
    outcome.what = PatientOutcome::What::kCleared;
    outcome.kept = 0;
    outcome.dropped = old_length;
    return outcome;
  }
  // With the old transaction files still in place the chain is whole: kept is its old length, or
  // none if it could not be walked, and dropped is 0 either way.
  if (!rewritten) {
    outcome.reason = unchanged_because::kQuickPurge;
    outcome.kept = old_length;
    outcome.dropped = 0;
    return outcome;
  }
  outcome.what = PatientOutcome::What::kKept;
  const auto new_chain = after.chain_from(new_links.head);
  if (new_chain) outcome.kept = new_chain->size();
  // An old chain of 10 and a new one of 4 give dropped 6 and from = link [6], the seventh. A
  // walked chain holds at least its head, so kept is 1 or more and the index stays inside the old
  // chain. A longer new chain leaves dropped and from unset.
  if (old_length && outcome.kept && *outcome.kept <= *old_length) {
    outcome.dropped = *old_length - *outcome.kept;
    outcome.from = (*old_chain)[*outcome.dropped];
  }
  const std::pair<std::string_view, const std::string*> marks[] = {
      {"master_mark", &old_links.master_mark}, {"dates_mark", &old_links.dates_mark}};
  for (const auto& [name, old_mark] : marks) {
    const std::string& new_mark =
        name == "master_mark" ? new_links.master_mark : new_links.dates_mark;
    // An empty old mark means that DATES gave none, so there was nothing to empty.
    if (*old_mark != krz::catalogue::kNoLink && !old_mark->empty() &&
        new_mark == krz::catalogue::kNoLink) {
      outcome.emptied.emplace_back(name, *old_mark);
    }
  }
  return outcome;
}

void PatientCounts::add(const PatientOutcome& outcome) {
  ++visited;
  if (outcome.what == PatientOutcome::What::kCleared) ++cleared;
  // A quick purge's patients are kUnchanged by outcome but count as kept. Deleted, textless and
  // transactionless patients raise visited alone, so visited can exceed cleared plus kept.
  if (outcome.what == PatientOutcome::What::kKept ||
      outcome.reason == unchanged_because::kQuickPurge) {
    ++kept;
  }
  if (!outcome.notice.empty()) ++kept_whole;
  // A chain of unknown length adds nothing, so these sums cover just the chains that could be
  // walked.
  chain_transactions_kept += outcome.kept.value_or(0);
  chain_transactions_dropped += outcome.dropped.value_or(0);
}

krz::PurgeTotals totals_of(std::string_view mode, const PatientCounts& patients,
                           const StationChains& before, const StationChains& after,
                           const NewFileSizes& sizes) {
  namespace names = krz::purge_log;
  krz::PurgeTotals totals;
  // A total not set here stays empty, which the report shows as "-" or null, not as 0.
  if (mode != names::kResume) {
    totals.patients_visited = patients.visited;
    totals.patients_cleared = patients.cleared;
    totals.patients_kept = patients.kept;
  }
  if (mode == names::kFull) {
    totals.patients_kept_whole = patients.kept_whole;
    for (int file : {0, 1}) {
      totals.*krz::kTotalsOfFiles[file].records_before =
          static_cast<std::int64_t>(before.record_count(file));
    }
  }
  if (mode == names::kFull || mode == names::kResume) {
    for (int file : {0, 1}) {
      totals.*krz::kTotalsOfFiles[file].records_after =
          static_cast<std::int64_t>(after.record_count(file));
    }
    totals.transrec_bytes_after = sizes.transrec_bytes;
    totals.transrc2_bytes_after = sizes.transrc2_bytes;
    totals.billing_bytes_after = sizes.billing_bytes;
  }
  return totals;
}

}  // namespace krzdata
