// The run's line in the purge log, written just before it starts the next
// program.
#include "purge/run_log.hpp"

#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "purge/version.hpp"
#include "purgefiles/purge_log_file.hpp"
#include "purgefiles/purge_log_format.hpp"

namespace krz {

// Joins what the run noted as it went (start_, mode_, totals_) with the caller's values in one
// entry, then formats that entry as a line and appends it. The end time is taken here, so the
// logged span reaches up to this call. The next program is started after this, which is why a
// std::exception is reported and goes no further.
void RunLog::write(const StationPaths& paths, std::string_view today, std::string_view next,
                   const RuntimeError* error, const Decimal& pmas_record,
                   const std::optional<std::string>& archive, const OwedDirectoryFlushes& owed,
                   RunOutcome& outcome) noexcept {
  try {
    PurgeLogEntry entry;
    entry.start = start_;
    entry.end = std::chrono::steady_clock::now();
    entry.today = today;
    entry.version = kVersionText;
    entry.mode = mode_;
    entry.next = next;
    // A null error means the run ended without one; pmas_record is then not read.
    if (error != nullptr) {
      entry.error = LoggedError{error_code_letters(error->code()), error->text(), error->line(),
                                decimal_to_string(pmas_record)};
    }
    entry.totals = totals_;
    entry.archive = archive;
    entry.directories = {paths.status, paths.data, paths.trans, paths.program};
    // Stored before the append, which may throw: the caller has the entry even when the log file
    // does not get the line.
    outcome.entry = entry;
    append_to_purge_log(paths.status, purge_log_line(entry),
                        paths.data_file(catalogue::kPatients.name), &owed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "krz: purge log not written: %s; the run goes on\n", e.what());
  }
}

}  // namespace krz
