// The forms krzdata preview prints in: for a reader, a summary (the station,
// the mode and why, the patients counted by outcome, the notices, the totals)
// or, asked for, a line per patient; for a program, JSON lines ({"mode": ...,
// "directories": ...}, one {"patient": ...} each, then {"totals": ...} or
// {"error": ...}).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The prefixes of the station's files the run would purge.
struct PreviewDirectories {
  std::string status, data, trans;
};

class PreviewReport {
 public:
  // per_patient: the table has a line per patient (JSON always has).
  PreviewReport(Output& out, bool as_json, bool per_patient)
      : out_(out), json_(as_json), per_patient_(per_patient) {}

  // The station's directories, before the mode: its heading, or in JSON
  // among the mode's fields.
  void station(const PreviewDirectories& directories);
  void mode(const ModeReason& reason);
  void patient(const PatientOutcome& outcome);
  // A notice of the station's own, after its patients: in JSON a line
  // {"notice": ...}.
  void station_notice(const std::string& notice);
  void totals(const krz::PurgeTotals& totals, const PatientCounts& patients);
  void refusal(const PurgeRefusal& refusal);

 private:
  void table_heading();
  void patient_row(const PatientOutcome& outcome);
  void summary();

  Output& out_;
  bool json_;
  bool per_patient_;
  bool heading_written_ = false;
  PreviewDirectories directories_;
  // For the summary: patients by outcome (an unchanged one by its reason),
  // and the notices in patient order.
  std::map<std::string, std::int64_t> outcomes_;
  std::vector<std::string> notices_;
};

}  // namespace krzdata
