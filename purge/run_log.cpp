// The purge run's side of the purge log: the new files counted once in
// place, and the run's line written just before it starts the next program.
#include <sys/stat.h>

#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "purge/purge_run.hpp"
#include "purge/version.hpp"
#include "purgefiles/purge_log.hpp"
#include "purgefiles/purge_log_file.hpp"
#include "purgefiles/purge_log_format.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

using catalogue::kBilling, catalogue::kTransactions, catalogue::kTransactions2;

// A count for the log only: a size that cannot be had is not counted.
PurgeTotals::Count bytes_of(const std::string& path) {
  struct stat status;
  if (system_calls().stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_size);
}

}  // namespace

// The new files bear the old names: as many records as numbers were given.
void PurgeRun::count_new_files() {
  totals.transrec_records_after = decimal_to_long(new_trans_next) - 1;
  totals.transrc2_records_after = decimal_to_long(new_trans2_next) - 1;
  totals.transrec_bytes_after = bytes_of(trans_path(kTransactions.name));
  totals.transrc2_bytes_after = bytes_of(trans_path(kTransactions2.name));
  totals.billing_bytes_after =
      bytes_of(std::string(common.data_dir().view()) + std::string(kBilling.name));
}

void PurgeRun::log_run(std::string_view next, const RuntimeError* error) noexcept {
  try {
    PurgeLogEntry entry;
    entry.start = run_start;
    entry.end = std::chrono::steady_clock::now();
    entry.today = common.today_date().view();
    entry.version = kVersionText;
    if (mode_decided) {
      entry.mode = resuming          ? purge_log::kResume
                   : is_full_purge() ? purge_log::kFull
                                     : purge_log::kQuick;
    }
    entry.next = next;
    if (error != nullptr) {
      entry.error = LoggedError{error_code_letters(error->code()), error->text(), error->line(),
                                decimal_to_string(pmas_record)};
    }
    entry.totals = totals;
    entry.archive = totals_archive;
    entry.directories = {
        std::string(common.status_dir().view()), std::string(common.data_dir().view()),
        std::string(common.trans_dir().view()), std::string(common.program_dir().view())};
    run_outcome.entry = entry;
    append_to_purge_log(
        std::string(common.status_dir().view()), purge_log_line(entry),
        std::string(common.data_dir().view()) + std::string(catalogue::kPatients.name));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "krz: purge log not written: %s; the run goes on\n", e.what());
  }
}

}  // namespace krz
