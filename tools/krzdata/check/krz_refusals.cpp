// krz's refusals before its first change, asked of krz's own judgements.
#include "krz_refusals.hpp"

#include <filesystem>
#include <optional>

#include "datafiles/catalogue.hpp"
#include "datafiles/patient_files_judgement.hpp"
#include "linkage/handover_parser.hpp"
#include "purge/program_slots.hpp"
#include "purge/run_refusals.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "runtime/channels.hpp"
#include "shared/mapped_file.hpp"
#include "shared/mapped_records.hpp"
#include "shared/purge_dates.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
namespace fs = std::filesystem;

std::string status_path(const CheckOptions& options) {
  return options.paths().status_file(catalogue::kStatus.name);
}

// The refusal must hold a value: it is dereferenced unchecked, so callers test it first.
std::string line_of(const std::optional<krz::RunRefusal>& refusal) {
  return refusal_line(refusal->code, refusal->text);
}

// Today's date as krz would take it: --today, else the hand-over file's;
// none (and why) when neither is at hand. A hand-over file krz cannot read
// is a refusal of its own.
std::optional<std::string> today_of(const CheckOptions& options, std::vector<std::string>& refusals,
                                    std::vector<std::string>& unjudged) {
  // A date given with --today wins, and the hand-over file is then not even opened, so its faults
  // are not reported.
  if (!options.today.empty()) return options.today;
  std::error_code error;
  // With the error_code form a path that cannot be examined counts as not there instead of
  // throwing; the date then goes to unjudged, which is no defect.
  if (options.handover.empty() || !fs::exists(options.handover, error)) {
    unjudged.push_back("today's date not judged: " +
                       (options.handover.empty() ? std::string("no hand-over file was named")
                                                 : "no hand-over file " + options.handover) +
                       " (give DIR holding it, or --today MMDDYY)");
    return std::nullopt;
  }
  try {
    const MappedFile file(options.handover);
    krz::PurgeCommonArea area;
    (void)krz::parse_handover(file.bytes(), area, options.handover);
    // Copied into a string because area ends with this block, and a view into it would not outlive
    // the return.
    return std::string(area.today_date().view());
  } catch (const krz::RuntimeError& e) {
    // Both failures become refusals and the function returns no date, so the caller skips the
    // judgements that need one but still reads IFKRZ. A ToolError carries no krz code; its line is
    // worded "hand-over file: ..." so that the JSON report can split off a who.
    refusals.push_back(refusal_line(e.code(), e.text()));
  } catch (const ToolError& e) {
    refusals.push_back(std::string("hand-over file: ") + e.what());
  }
  return std::nullopt;
}

// What the operator can do about a file that ends in a record cut short.
std::string salvage_hint(const std::string& path, const catalogue::DataFile& file) {
  // Empty unless path is a regular file whose size leaves a remainder, since the hint is appended
  // to refusals of other causes too. With records of 100 bytes a file of 250 leaves 50 and gets
  // the hint; one of 200 gets none. The test for length 0 stands before the modulo, which would
  // otherwise divide by zero.
  std::error_code error;
  const auto size = fs::file_size(path, error);
  const auto length = static_cast<std::uintmax_t>(file.record_length);
  if (error || !fs::is_regular_file(path, error) || length == 0 || size % length == 0) return {};
  return "; its last record is cut short: krzdata repair makes the file whole, the cut bytes "
         "kept in krzdata-backup/, and mends what the record leaves behind (krzdata repair "
         "--dry-run shows how)";
}

}  // namespace

// The one place where this wording is built. finding_line() in check_report.cpp takes it apart
// again by the lead, a code of two letters and ": ", so a change here needs the same change there.
std::string refusal_line(std::uint16_t code, const std::string& text) {
  return "krz refuses the station: " + krz::error_code_letters(code) + ": " + text;
}

std::vector<std::string> refusals_of_every_run(const CheckOptions& options,
                                               std::vector<std::string>& unjudged,
                                               std::vector<std::string>& notices) {
  std::vector<std::string> refusals;
  const std::optional<std::string> today = today_of(options, refusals, unjudged);
  if (today) {
    // The second argument names where the date came from: the hand-over file's path or "--today".
    const auto refusal = krz::today_date_refusal(
        *today, options.today.empty() ? options.handover : std::string("--today"));
    if (refusal) refusals.push_back(line_of(refusal));
  }
  // A missing IFKRZ is named among the missing files.
  std::error_code error;
  // Returns what the date has already brought up, so a bad date is still reported when IFKRZ is
  // missing.
  if (!fs::exists(status_path(options), error)) return refusals;
  krz::Channels channels;
  krz::StringVar last_purge;
  std::int16_t interval = 0;
  try {
    krz::read_status_file(channels, status_path(options), last_purge, interval);
  } catch (const krz::RuntimeError& e) {
    refusals.push_back(refusal_line(e.code(), e.text()));
    // Neither the last purge's date nor the interval can be relied on after a failed read, so
    // nothing below is judged.
    return refusals;
  }
  // Judged even when today's date is unknown; the comparison below needs both dates.
  const auto refusal = krz::last_purge_date_refusal(last_purge.view(), status_path(options));
  if (refusal) refusals.push_back(line_of(refusal));
  if (today) {
    auto notice = purge_after_today_notice(last_purge.view(), *today, interval);
    if (notice) notices.push_back(std::move(*notice));
  }
  return refusals;
}

std::vector<std::string> refusals_of_opens(const CheckOptions& options) {
  // Holds references, not copies: prefix points into the local paths, which must therefore live as
  // long as the table.
  struct Opened {
    const std::string& prefix;
    const catalogue::DataFile& file;
    bool named_when_missing;  // among missing_station_files
  };
  const krz::StationPaths paths = options.paths();
  const Opened opened[] = {{paths.data, catalogue::kPatients, true},
                           {paths.data, catalogue::kDates, true},
                           {paths.trans, catalogue::kAccounts, true},
                           {paths.trans, catalogue::kTransactions, false},
                           {paths.trans, catalogue::kTransactions2, false}};
  std::vector<std::string> refusals;
  std::error_code error;
  for (const Opened& o : opened) {
    const std::string path = o.prefix + std::string(o.file.name);
    // symlink_status looks at the link itself, so a link whose target is gone is not skipped as
    // missing but goes on to the open. The transaction files are never skipped, because
    // missing_station_files does not name them.
    if (o.named_when_missing && !fs::exists(fs::symlink_status(path, error))) continue;
    // As the run opens it; nothing is written, and the close writes nothing.
    krz::Channels channels;
    // The try stands inside the loop so that one file's refusal does not hide those of the files
    // after it; each file adds at most one line.
    try {
      channels.open(krz::make_temp(path), o.file.record_length, o.file.channel);
      channels.close(o.file.channel);
    } catch (const krz::RuntimeError& e) {
      refusals.push_back(refusal_line(e.code(), e.text()) + salvage_hint(path, o.file));
    }
  }
  return refusals;
}

std::vector<std::string> refusals_of_names(const CheckOptions& options) {
  const krz::StationPaths paths = options.paths();
  const std::string &status = paths.status, &trans = paths.trans;
  std::vector<std::string> refusals;
  // Both judgements are made before the loop starts, so a linked name and a blocked one are
  // reported together, the link first.
  for (const auto& refusal :
       {krz::linked_replacement_refusal(krz::files_a_full_purge_replaces(status, trans)),
        krz::blocked_work_name_refusal(krz::names_a_full_purge_creates(status, trans))}) {
    if (refusal) refusals.push_back(line_of(refusal));
  }
  return refusals;
}

// The three files must be there and open as krz opens them: check_station() calls this after
// missing_station_files() and refusals_of_opens() have both come back empty. Gives at most one
// line, as the judgement stops at a single refusal.
std::vector<std::string> refusals_of_patient_files(const CheckOptions& options) {
  const krz::StationPaths paths = options.paths();
  MappedRecords patients(paths.data_file(catalogue::kPatients.name),
                         catalogue::kPatients.record_length);
  MappedRecords dates(paths.data_file(catalogue::kDates.name), catalogue::kDates.record_length);
  MappedRecords accounts(paths.trans_file(catalogue::kAccounts.name),
                         catalogue::kAccounts.record_length);
  // On a station that keeps an archive the clearing reads each account
  // value before it empties it; a run stops where it cannot tell.
  bool archive = false;
  // Asked before the judgement because the answer decides how ACCOUNTS is judged; if it cannot be
  // told, that failure is returned as the sole refusal and no record is judged.
  try {
    archive = krz::station_keeps_archive(paths.status);
  } catch (const krz::RuntimeError& e) {
    return {refusal_line(e.code(), e.text())};
  }
  const auto refused =
      krz::judge_patient_files({patients, dates, accounts},
                               archive ? krz::AccountsUse::kReadFirst : krz::AccountsUse::kWritten);
  if (!refused) return {};
  // The place follows krz's own text, so the operator finds the patient both by line and by PMAS
  // record.
  return {refusal_line(refused->refusal.code, refused->refusal.text) + " (line " +
          std::to_string(refused->line) + ", PMAS record " + std::to_string(refused->pmas_record) +
          ")"};
}

}  // namespace krzdata
