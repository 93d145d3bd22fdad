// The purge run's side of the purge log: what the run did, as one line
// written just before it starts the next program, whether it ends well or
// with an error; and what it did as krzdata preview reads it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "purge/run_mode.hpp"
#include "purgefiles/purge_log.hpp"
#include "purgefiles/purge_totals.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/durable_replacement.hpp"
#include "values/decimal.hpp"
#include "values/runtime_error.hpp"

namespace krz {

// How a run chose its mode: the last full purge and the interval as IFKRZ
// holds them, the days from that purge to today counting both (once the
// dates are known to be dates), and whether a journal made it finish an
// interrupted full purge.
struct ModeDecision {
  std::string last_full_purge;
  std::int16_t interval = 0;
  std::optional<std::int16_t> days_counted;
  bool journal = false;
};

// What a run did, as its purge log line says it, with how it chose its
// mode: read after run_purge returns (krzdata preview asks it).
struct RunOutcome {
  std::optional<ModeDecision> decision;  // none: IFKRZ was not read
  std::optional<PurgeLogEntry> entry;    // none: no line was made
};

class RunLog {
 public:
  const RunStart& start() const { return start_; }
  PurgeTotals& totals() { return totals_; }
  // Before the mode is decided the line names none.
  void note_mode(const RunMode& mode) { mode_ = mode.logged(); }

  // The run's line, kept in outcome.entry too; a log that cannot be written
  // is reported on the error output and the run goes on. A log created anew
  // leaves its directory's flush to the one owed there (append_to_purge_log).
  void write(const StationPaths& paths, std::string_view today, std::string_view next,
             const RuntimeError* error, const Decimal& pmas_record,
             const std::optional<std::string>& archive, const OwedDirectoryFlushes& owed,
             RunOutcome& outcome) noexcept;

 private:
  RunStart start_;
  std::optional<std::string_view> mode_;
  PurgeTotals totals_;
};

}  // namespace krz
