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
//   - a tail link that names a record in the other file than the chain's
//     last record (the copy would make the new tail name another record);
//   - a start of the copy, as the marks choose it, that is not a record of
//     the patient's chain, or a walk from the master mark that leaves the
//     files or never ends; a mark mode other than "0", "1", "2" with no
//     mark set;
//   - a transaction record without its link, or one whose values the copy
//     cannot read with its file's layout; a patient without the DATES record
//     the purge reads;
//   - header value 3 that does not name the records PMAS holds (records
//     after the last counted patient may only be without transactions).
// Notices: values 4 and 5 that are not the next free records of TRANSREC
// and TRANSRC2; a tail in the right file that names another record; a mark
// that lies off the chain or names a chain record by another text, and
// what the next full purge does with it.
// The transaction files are read once each, front to back, into a table of
// successors; every chain is then followed through the table.
#include <string>

#include "interrupted_purge.hpp"
#include "shared/commands.hpp"
#include "shared/output.hpp"
#include "shared/station_guard.hpp"
#include "station_verification_run.hpp"

namespace krzdata {
namespace {

std::string verdict(std::size_t defects) {
  return defects == 0 ? "sound" : defects == 1 ? "1 defect" : std::to_string(defects) + " defects";
}

std::string summary_line(const krz::VerificationSummary& s, std::int64_t transactions) {
  const std::int64_t unreachable = transactions - s.reachable;
  std::string line = std::to_string(s.patients) + " patients (" + std::to_string(s.deleted) +
                     " deleted, " + std::to_string(s.chainless) + " without transactions), " +
                     std::to_string(s.chains) + " chains, " + std::to_string(s.reachable) +
                     " transactions reachable, " + std::to_string(unreachable) +
                     " unreachable: " + verdict(static_cast<std::size_t>(s.defects));
  if (s.notices > 0) {
    line += s.notices == 1 ? ", 1 notice" : ", " + std::to_string(s.notices) + " notices";
  }
  return line;
}

// An interrupted full purge: the next krz run finishes it, so the half
// rewritten links are no defects; what that run needs is checked instead.
int check_interrupted_purge(const CheckOptions& options, Output& out) {
  out.line("a full purge was interrupted after its first pass; the next krz run finishes it");
  std::vector<std::string> lacks = missing_station_files(options);
  for (std::string& line : what_the_resume_lacks(options)) lacks.push_back(std::move(line));
  for (const std::string& line : lacks) out.line("KRZJRNL: " + line);
  out.line(lacks.empty() ? "the files the next krz run needs are there"
                         : "the next krz run cannot finish it: " + verdict(lacks.size()));
  out.flush();
  return lacks.empty() ? exit_status::kSuccess : exit_status::kFailure;
}

// The verdict on the station, below the note on a running krz.
int check_station(const CheckOptions& options, Output& out) {
  if (purge_was_interrupted(options)) return check_interrupted_purge(options, out);
  // Without these the walk cannot be made, and krz cannot run.
  const std::vector<std::string> missing = missing_station_files(options);
  for (const std::string& line : missing) out.line(line);
  if (!missing.empty()) {
    out.line("the chains are not walked: " + verdict(missing.size()));
    out.flush();
    return exit_status::kFailure;
  }
  krz::ChainTable table;
  const krz::VerificationSummary s = verify_mapped_station(
      options, table, [&](const krz::StationDefect& d) { out.line(d.who + ": " + d.what); },
      [&](const krz::StationDefect& d) { out.line("notice: " + d.who + ": " + d.what); });
  out.line(summary_line(s, table.total_records()));
  out.flush();
  return s.defects == 0 ? exit_status::kSuccess : exit_status::kFailure;
}

}  // namespace

int check_command(const CheckOptions& options) {
  Output out;
  const std::string note = purge_in_progress_note(options.trans_dir);
  if (note.rfind("krz is running", 0) == 0) out.line(note);
  return check_station(options, out);
}

int check_locked_station(const CheckOptions& options) {
  Output out;
  return check_station(options, out);
}

}  // namespace krzdata
