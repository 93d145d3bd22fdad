// The purge run of krzdata preview: krz's own PurgeRun, in this process, on
// the scratch copy of a station, with a program starter that only notes the
// program the run would start next; what the run did is the run's own
// account of it, the one its purge log line gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "purge/purge_run.hpp"

namespace krzdata {

// What ZAFAIL receives when the purge refuses the station.
struct PurgeRefusal {
  std::string code;  // two letters
  std::string text;
  std::int16_t line = 0;
  std::string record;  // the PMAS record in progress
};

// What the run said it did: how it chose its mode, the mode ("quick",
// "full", "resume"; none when it failed before deciding) and the error it
// handed to ZAFAIL.
struct ScratchRunResult {
  std::optional<krz::ModeDecision> decision;
  std::optional<std::string_view> mode;
  std::optional<PurgeRefusal> refusal;
};

// Runs the purge on the station whose hand-over file lies at prefix; the
// patients to visit (0 when not known) size the progress shown on a terminal.
// ToolError when the run ends without handing over to either program.
ScratchRunResult run_purge_in(const std::string& prefix, std::uint64_t patients);

}  // namespace krzdata
