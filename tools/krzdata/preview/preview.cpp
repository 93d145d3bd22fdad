// krzdata preview: what the next krz run would do to a station, found by
// running krz's own purge on a scratch copy and comparing the copy after the
// run with the station, patient by patient. The station is only read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "datafiles/catalogue.hpp"
#include "preview_chains.hpp"
#include "preview_outcome.hpp"
#include "preview_report.hpp"
#include "preview_run.hpp"
#include "preview_scratch.hpp"
#include "preview_station.hpp"
#include "preview_worker.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "purgefiles/purge_log_format.hpp"
#include "scratch_directory.hpp"
#include "shared/commands.hpp"
#include "shared/output.hpp"
#include "shared/progress.hpp"
#include "shared/signal_cleanup.hpp"
#include "stale_scratches.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;
namespace catalogue = krz::catalogue;
namespace names = krz::purge_log;

// How the run chose its mode, in its own words.
ModeReason mode_reason(const ScratchStation& scratch, const ScratchRunResult& run) {
  ModeReason reason;
  reason.today = scratch.today();
  reason.mode = run.mode;
  reason.journal = scratch.has_journal();
  if (run.decision) {
    reason.last_full_purge = run.decision->last_full_purge;
    reason.interval = run.decision->interval;
    reason.days_counted = run.decision->days_counted.value_or(0);
  }
  return reason;
}

// The patients the run will visit, for its progress; 0 when PMAS cannot be read.
std::uint64_t patients_to_visit(const StationPrefixes& original) {
  try {
    const std::size_t last = StationChains(original.data, original.trans).last_patient_record();
    return last > 1 ? last - 1 : 0;
  } catch (const ToolError&) {
    return 0;  // the run reports it
  }
}

std::int64_t bytes_of(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// Whether the station keeps an archive; one that cannot be looked at is
// krz's refusal, which the run reports.
bool keeps_archive(const std::string& status_prefix) {
  try {
    return krz::station_keeps_archive(status_prefix);
  } catch (const krz::RuntimeError&) {
    return true;
  }
}

// Every patient the run visited, compared; with the totals after them.
void report_patients(const ScratchStation& scratch, std::string_view mode, PreviewReport& report) {
  const StationChains before(scratch.original().data, scratch.original().trans);
  const StationChains after(scratch.prefix(), scratch.prefix());
  const bool rewritten = mode != names::kQuick;
  const std::size_t last = before.last_patient_record();
  // Only a full purge chooses where each chain's copy starts, and drops records.
  const FullPurgeNotices notices =
      mode == names::kFull ? full_purge_notices(scratch.original().data, scratch.original().trans,
                                                keeps_archive(scratch.original().status))
                           : FullPurgeNotices{};
  const std::map<std::size_t, std::string>& whole_chains = notices.whole_chains;
  PatientCounts counts;
  Progress progress("compare", last > 1 ? last - 1 : 0);
  for (std::size_t record = 2; record <= last; ++record) {
    PatientOutcome outcome = compare_patient(before, after, record, rewritten);
    if (const auto whole = whole_chains.find(outcome.patient); whole != whole_chains.end()) {
      outcome.notice = whole->second;
    }
    report.patient(outcome);
    counts.add(outcome);
    progress.advance();
  }
  for (const std::string& notice : notices.station) report.station_notice(notice);
  const std::string& p = scratch.prefix();
  const NewFileSizes sizes{bytes_of(p + std::string(catalogue::kTransactions.name)),
                           bytes_of(p + std::string(catalogue::kTransactions2.name)),
                           bytes_of(p + std::string(catalogue::kBilling.name))};
  report.totals(totals_of(mode, counts, before, after, sizes), counts);
}

// The preview itself, in the worker process, on the scratch directory made
// for it.
int preview_in(const PreviewOptions& options, const std::string& directory) {
  krz::PurgeCommonArea area;
  preview_station(options, area);
  const ScratchStation scratch(area, directory);
  ScratchRunResult run = run_purge_in(scratch.prefix(), patients_to_visit(scratch.original()));
  if (run.refusal) run.refusal->text = scratch.as_station_paths(run.refusal->text);
  const ModeReason reason = mode_reason(scratch, run);

  Output out;
  PreviewReport report(out, options.as_json, options.per_patient);
  const StationPrefixes& station = scratch.original();
  report.station({station.status, station.data, station.trans});
  report.mode(reason);
  if (run.refusal) {
    report.refusal(*run.refusal);
  } else if (reason.mode) {
    report_patients(scratch, *reason.mode, report);
  } else {
    throw ToolError("the purge handed over to ZAMENU without showing its mode");
  }
  out.flush();
  return run.refusal ? exit_status::kFailure : exit_status::kSuccess;
}

}  // namespace

// The scratch is a copy of patient data: it is made only once the signals
// are deferred, and removed before the command ends, however it ends but
// SIGKILL and a power cut; what those leave the next preview removes.
int preview_command(const PreviewOptions& options) {
  DeferredSignals signals;
  const std::string parent =
      options.scratch_dir.empty() ? fs::temp_directory_path().string() : options.scratch_dir;
  remove_stale_scratches(parent);
  ScratchDirectory directory(parent);
  const WorkerEnd end =
      run_in_worker(signals, [&] { return preview_in(options, directory.path()); });
  directory.remove();
  if (const std::optional<int> signal = end.signal ? end.signal : signals.take()) {
    if (!ends_the_command(*signal)) {
      std::fprintf(stderr, "krzdata: the preview's run was ended by signal %d (%s)\n", *signal,
                   strsignal(*signal));
    }
    end_as_signalled(*signal);
  }
  return end.status;
}

}  // namespace krzdata
