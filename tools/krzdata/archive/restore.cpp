// krzdata archive restore: puts a patient back from the station's archives
// under the station lock, after the same refusals a dry run makes: the
// plan is printed, each file changed is kept in the backup and replaced
// durably, PMAS last, and the command ends with check's verdict.
#include <optional>
#include <string>

#include "check/resume_report.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "restore_plan.hpp"
#include "restore_write.hpp"
#include "shared/backup.hpp"
#include "shared/commands.hpp"
#include "shared/output.hpp"
#include "shared/station_guard.hpp"

namespace krzdata {
namespace {

// A station a full purge has not finished with is the purge's to finish.
void refuse_interrupted_purge(const CheckOptions& station) {
  if (purge_was_interrupted(station)) {
    throw ToolError(
        "a full purge was interrupted after its first pass (KRZJRNL is there): run "
        "krz to finish it before a restore");
  }
  if (krz::journal_seems_lost(directory_prefix(station.trans_dir), {})) {
    throw ToolError(
        "a full purge was interrupted in its second pass and its journal is gone "
        "(TRANS, TRANS2 and POINTER are there): krzdata check says what to do");
  }
}

// A dry run takes no lock, but plans nothing under a running purge.
void refuse_running_purge(const CheckOptions& station) {
  const std::string note = purge_in_progress_note(station.trans_dir);
  if (note.rfind("krz is running", 0) == 0) throw ToolError("station in use: " + note);
}

RestorePlan refused_or_planned(const ArchiveRestoreOptions& options) {
  try {
    if (options.dry_run) refuse_running_purge(options.station);
    refuse_interrupted_purge(options.station);
    return plan_restore(options);
  } catch (const ToolError& e) {
    throw ToolError(std::string(e.what()) + "; nothing was changed");
  }
}

}  // namespace

int archive_restore_command(const ArchiveRestoreOptions& options) {
  std::optional<StationGuard> lock;
  if (!options.dry_run) lock.emplace(directory_prefix(options.station.trans_dir));
  const RestorePlan plan = refused_or_planned(options);
  Output out;
  const std::string patient = "patient " + std::to_string(options.patient);
  out.line(patient + " from " + plan.source);
  for (const std::string& change : plan.changes) out.line(change);
  for (const std::string& note : plan.notes) out.line(note);
  if (options.dry_run) {
    out.line("dry run: nothing was changed");
    out.flush();
    return exit_status::kSuccess;
  }
  out.flush();
  Backup backup;
  write_restore(plan, backup);
  out.line(patient + " is restored; the station as check sees it now:");
  out.flush();
  return check_locked_station(options.station);
}

}  // namespace krzdata
