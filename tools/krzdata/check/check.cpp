// krzdata check: verifies the station as a full purge does before it
// changes anything, and reports, patient by patient, every defect that would
// make a purge refuse the station or lose data; what the purge settles
// soundly (a mark that does not decide the start, a tail it mends, header
// values it replaces) is a notice saying what the next full purge does.
//
// Defects found (the shared station verification):
//   - a link that names a record its file does not have, or a link that
//     ends in "END" without being the end of the chain;
//   - a chain that comes back into itself and so never reaches "END";
//   - a record reached by the chains of two patients;
//   - a transaction record without its link, or one whose values the copy
//     cannot read with its file's layout; a patient without the DATES record
//     the purge reads;
//   - header value 3 that does not name the records PMAS holds (records
//     after the last counted patient may only be without transactions).
// Notices: values 4 and 5 that are not the next free records of TRANSREC
// and TRANSRC2; a tail that names another record than the chain's last; a
// mark that lies off the chain or names a chain record by another text,
// and what the next full purge does with it; a patient whose marks would
// start the copy off the patient's chain, or give it no start (a walk from
// the master mark that leaves the files or never ends, a mark mode other
// than "0", "1", "2" with no mark set), whose whole chain the next full
// purge keeps.
// The transaction files are read once each, front to back, into a table of
// successors; every chain is then followed through the table.
#include <cstdio>
#include <string>

#include "check_report.hpp"
#include "krz_refusals.hpp"
#include "resume_report.hpp"
#include "shared/commands.hpp"
#include "shared/station_directories.hpp"
#include "shared/station_guard.hpp"
#include "station_verification_run.hpp"

namespace krzdata {
namespace {

std::string verdict(std::size_t defects) {
  return defects == 0 ? "sound" : defects == 1 ? "1 defect" : std::to_string(defects) + " defects";
}

// refusals: what krz refuses besides the chains' defects.
std::string summary_line(const krz::VerificationSummary& s, std::int64_t transactions,
                         std::size_t refusals) {
  const std::int64_t unreachable = transactions - s.reachable;
  std::string line = std::to_string(s.patients) + " patients (" + std::to_string(s.deleted) +
                     " deleted, " + std::to_string(s.chainless) + " without transactions), " +
                     std::to_string(s.chains) + " chains, " + std::to_string(s.reachable) +
                     " transactions reachable, " + std::to_string(unreachable) +
                     " unreachable: " + verdict(static_cast<std::size_t>(s.defects) + refusals);
  if (s.notices > 0) {
    line += s.notices == 1 ? ", 1 notice" : ", " + std::to_string(s.notices) + " notices";
  }
  return line;
}

// An interrupted full purge: the next krz run finishes it, so the half
// rewritten links are no defects; what that run needs is checked instead,
// with what it refuses before it resumes (IFKRZ, the dates, the names).
int check_interrupted_purge(const CheckOptions& options, CheckReport& report,
                            const std::vector<std::string>& refusals) {
  std::vector<std::string> lacks = missing_station_files(options);
  for (std::string& line : what_the_resume_lacks(options)) lacks.push_back(std::move(line));
  for (std::string& line : lacks) line = "KRZJRNL: " + line;
  for (const std::string& line : refusals) lacks.push_back(line);
  for (std::string& line : refusals_of_names(options)) lacks.push_back(std::move(line));
  report.note(lacks.empty() ? "a full purge was interrupted after its first pass; the next krz "
                              "run finishes it"
                            : "a full purge was interrupted after its first pass");
  for (const std::string& line : lacks) report.defect_line(line);
  report.verdict(lacks.empty() ? "the files the next krz run needs are there"
                               : "the next krz run cannot finish it: " + verdict(lacks.size()),
                 lacks.size(), 0, std::nullopt, true);
  report.flush();
  return lacks.empty() ? exit_status::kSuccess : exit_status::kFailure;
}

// Where the chains are not walked: the files krz needs, or could not open.
int report_unwalked(CheckReport& report, const std::vector<std::string>& refusals,
                    const std::vector<std::string>& notices) {
  for (const std::string& line : refusals) report.defect_line(line);
  for (const std::string& line : notices) report.notice_line(line);
  report.verdict("the chains are not walked: " + verdict(refusals.size()), refusals.size(),
                 notices.size(), std::nullopt);
  report.flush();
  return exit_status::kFailure;
}

// The verdict on the station, below the note on a running krz.
int check_station(const CheckOptions& options, CheckReport& report) {
  std::vector<std::string> unjudged, notices;
  std::vector<std::string> refusals = refusals_of_every_run(options, unjudged, notices);
  // On the error output: the verdict's lines stay those of the station.
  for (const std::string& line : unjudged) {
    std::fprintf(stderr, "krzdata: note: %s\n", line.c_str());
  }
  if (purge_was_interrupted(options)) return check_interrupted_purge(options, report, refusals);
  // Without these the walk cannot be made, and krz cannot run.
  std::vector<std::string> missing = missing_station_files(options);
  if (!missing.empty()) {
    for (std::string& line : refusals) missing.push_back(std::move(line));
    return report_unwalked(report, missing, notices);
  }
  // A full purge refuses links and directories at its names before it
  // opens a file; a file krz cannot open as it opens it cannot be walked.
  for (std::string& line : refusals_of_names(options)) refusals.push_back(std::move(line));
  std::vector<std::string> unopened = refusals_of_opens(options);
  if (!unopened.empty()) {
    for (std::string& line : unopened) refusals.push_back(std::move(line));
    return report_unwalked(report, refusals, notices);
  }
  for (std::string& line : refusals_of_patient_files(options)) refusals.push_back(std::move(line));
  for (const std::string& line : refusals) report.defect_line(line);
  for (const std::string& line : notices) report.notice_line(line);
  krz::ChainTable table;
  krz::VerificationSummary s = verify_mapped_station(
      options, table, [&](const krz::StationDefect& d) { report.defect(d); },
      [&](const krz::StationDefect& d) { report.notice(d); });
  s.notices += static_cast<std::int64_t>(notices.size());
  const std::size_t defects = static_cast<std::size_t>(s.defects) + refusals.size();
  report.verdict(summary_line(s, table.total_records(), refusals.size()), defects,
                 static_cast<std::size_t>(s.notices), WalkCounts{s, table.total_records()});
  report.flush();
  return defects == 0 ? exit_status::kSuccess : exit_status::kFailure;
}

}  // namespace

int check_command(const CheckOptions& options) {
  CheckReport report(options.as_json);
  // The directories checked, so that a copy is never taken for its original.
  if (!options.as_json) {
    report.note(station_heading(directory_prefix(options.data_dir),
                                directory_prefix(options.trans_dir),
                                directory_prefix(options.status_dir)));
  }
  const std::string note = purge_in_progress_note(options.trans_dir);
  if (note.rfind("krz is running", 0) == 0) report.note(note);
  return check_station(options, report);
}

int check_locked_station(const CheckOptions& options) {
  CheckReport report(options.as_json);
  return check_station(options, report);
}

}  // namespace krzdata
