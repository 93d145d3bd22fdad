// How check says what it found: the lines an operator reads, or with --json
// one JSON object a line for a script (each defect and notice, then the
// verdict), both from the same findings in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datafiles/station_verification.hpp"
#include "shared/output.hpp"

namespace krzdata {

// The counts behind the last line, when the chains were walked.
struct WalkCounts {
  krz::VerificationSummary summary;
  std::int64_t transactions = 0;
};

class CheckReport {
 public:
  explicit CheckReport(bool as_json) : json_(as_json) {}

  // A line before the findings (krz is running on the station).
  void note(const std::string& text);
  // A finding of the chains' walk.
  void defect(const krz::StationDefect& d);
  void notice(const krz::StationDefect& d);
  // A finding given as check's line "WHO: WHAT" (a refusal of krz, a file
  // missing, what an interrupted purge's resume lacks).
  void defect_line(const std::string& line);
  void notice_line(const std::string& line);
  // The last line: text as check words it; the JSON verdict counts the
  // defects and notices, with the walk's counts where there was a walk.
  void verdict(const std::string& text, std::size_t defects, std::size_t notices,
               const std::optional<WalkCounts>& walk, bool interrupted = false);
  void flush() { out_.flush(); }

 private:
  bool json_;
  Output out_;
};

}  // namespace krzdata
