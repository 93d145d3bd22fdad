// What krz refuses before its first change, judged by krz's own functions so
// that check and the next run never disagree: its status file and dates
// (every run), the names a full purge replaces or creates, and the records
// the first pass reads and writes. One line per refusal, naming krz's code
// and text.
#pragma once

#include <string>
#include <vector>

#include "shared/commands.hpp"

namespace krzdata {

// The refusals of every run, interrupted purges included: IFKRZ read as the
// mode decision reads it, today's date (from the hand-over file, or
// --today) and the last full purge's date. What check could not judge goes
// to unjudged; a last full purge after today, which krz does not refuse but
// counts oddly, to notices.
std::vector<std::string> refusals_of_every_run(const CheckOptions& options,
                                               std::vector<std::string>& unjudged,
                                               std::vector<std::string>& notices);

// The station files krz opens that it could not open as it opens them (a
// FIFO, a directory, a file of no whole number of records, a link where the
// file is written): PMAS, DATES, ACCOUNTS, and a full purge's TRANSREC and
// TRANSRC2. Missing ones are named by missing_station_files, all but the
// transaction files.
std::vector<std::string> refusals_of_opens(const CheckOptions& options);

// A full purge's refusals of the names it replaces (a symbolic link) and
// creates (a directory).
std::vector<std::string> refusals_of_names(const CheckOptions& options);

// The first record of PMAS, DATES or ACCOUNTS the first pass would refuse
// to read or write; empty when there is none.
std::vector<std::string> refusals_of_patient_files(const CheckOptions& options);

// A line of check for a refusal with krz's code and text.
std::string refusal_line(std::uint16_t code, const std::string& text);

}  // namespace krzdata
