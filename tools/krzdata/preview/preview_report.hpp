// The forms krzdata preview prints in: a table for a reader, or JSON lines
// ({"mode": ...}, one {"patient": ...} each, then {"totals": ...} or
// {"error": ...}) for a program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "preview_outcome.hpp"
#include "preview_run.hpp"
#include "shared/output.hpp"

namespace krzdata {

// Why the run takes its mode: IFKRZ as the station holds it and the
// hand-over file's date.
struct ModeReason {
  std::optional<std::string_view> mode;  // "quick", "full", "resume"; none: not decided
  std::string today;
  std::optional<std::string> last_full_purge;  // none: IFKRZ cannot be read
  std::int16_t interval = 0;
  std::int16_t days_counted = 0;  // from the last full purge to today, both counted
  bool journal = false;           // an interrupted full purge to finish
};

class PreviewReport {
 public:
  PreviewReport(Output& out, bool as_json) : out_(out), json_(as_json) {}

  void mode(const ModeReason& reason);
  void patient(const PatientOutcome& outcome);
  void totals(const krz::PurgeTotals& totals, const PatientCounts& patients);
  void refusal(const PurgeRefusal& refusal);

 private:
  void table_heading();

  Output& out_;
  bool json_;
  bool heading_written_ = false;
};

}  // namespace krzdata
