// How a run purges: decided once, from IFKRZ and the journal, before the
// first pass, and handed to every part of the run that depends on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "purgefiles/journal.hpp"
#include "purgefiles/purge_log_format.hpp"

namespace krz {

struct RunMode {
  // A full purge: the chains are rewritten and IFKRZ takes today's date.
  // Also when it finishes an interrupted one.
  bool full = false;
  // The journal of an interrupted full purge, which this run finishes
  // without a first pass.
  std::optional<PurgeJournal> journal;
  // IFKRZ's interval, written back beside today's date by a full purge.
  std::int16_t interval = 0;

  bool resuming() const { return journal.has_value(); }
  // The mode as the purge log names it.
  std::string_view logged() const {
    return resuming() ? purge_log::kResume : full ? purge_log::kFull : purge_log::kQuick;
  }
};

}  // namespace krz
