// The purge run of krzdata preview: krz's own PurgeRun, in this process, on
// the scratch copy of a station, with a program starter that only notes the
// program the run would start next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krzdata {

// What ZAFAIL receives when the purge refuses the station.
struct PurgeRefusal {
  std::string code;  // two letters
  std::string text;
  std::int16_t line = 0;
  std::string record;  // the PMAS record in progress
};

struct ScratchRunResult {
  // The mode the run showed on its screen: "quick" or "full"; none when it
  // failed before deciding.
  std::optional<std::string_view> mode;
  std::optional<PurgeRefusal> refusal;
};

// Runs the purge on the station whose hand-over file lies at prefix; the
// patients to visit (0 when not known) size the progress shown on a terminal.
// ToolError when the run ends without handing over to either program.
ScratchRunResult run_purge_in(const std::string& prefix, std::uint64_t patients);

}  // namespace krzdata
