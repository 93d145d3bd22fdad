// Writing the preview as a table or as JSON lines.
#include "preview_report.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "purgefiles/purge_log_format.hpp"
#include "shared/json_values.hpp"
#include "shared/purge_dates.hpp"
#include "shared/station_directories.hpp"

namespace krzdata {
namespace {

using nlohmann::ordered_json;
namespace names = krz::purge_log;

// null says that the count is unknown, which a 0 would hide.
ordered_json optional_number(const std::optional<std::size_t>& n) {
  return n ? ordered_json(*n) : ordered_json(nullptr);
}

std::string optional_text(const std::optional<std::size_t>& n) {
  return n ? std::to_string(*n) : "?";
}

// "%-*s" for text of any length.
std::string padded(std::string_view text, std::size_t width) {
  std::string cell(text);
  if (cell.size() < width) cell.append(width - cell.size(), ' ');
  return cell;
}

// Text already at the width or beyond it is returned whole, so a long number shifts the row
// instead of losing digits.
std::string right(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// With 12 days counted and an interval of 30, the sentence says that a quick purge runs because
// the days "stay below the interval of 30"; a full purge's days "reach" it.
std::string mode_sentence(const ModeReason& r) {
  if (!r.mode) return "The purge stops before it decides its mode.";
  // Resume is answered before the dates are put into words, since the journal alone decides it.
  if (*r.mode == names::kResume) {
    return "krz would finish the full purge that an earlier run began (the journal KRZJRNL is "
           "there), whatever the dates say.";
  }
  const std::string counted =
      std::to_string(r.days_counted) + " days counted from the last full purge " +
      r.last_full_purge.value_or("?") + " (IFKRZ) to today " + r.today + ", both days";
  const std::string interval = "the interval of " + std::to_string(r.interval);
  // A damaged IFKRZ or a wrong clock: the count alone would make no sense.
  const auto after_today =
      r.last_full_purge ? purge_after_today_sentence(*r.last_full_purge, r.today) : std::nullopt;
  // The leading space is part of the optional sentence, so nothing trails the full stop when there
  // is none.
  const std::string odd = after_today ? " " + *after_today : "";
  if (*r.mode == names::kFull)
    return "krz would run a full purge: " + counted + ", reach " + interval + "." + odd;
  return "krz would run a quick purge: " + counted + ", stay below " + interval + "." + odd;
}

// The summary's name of an outcome: "unchanged (deleted)" for an unchanged
// patient, by its reason.
std::string outcome_label(const PatientOutcome& o) {
  // The label is also the key under which patient() counts, so each reason gets its own line in
  // the summary.
  const std::string name(outcome_name(o.what));
  return o.reason.empty() ? name : name + " (" + std::string(o.reason) + ")";
}

}  // namespace

// The directories are stored because JSON output writes them in the mode line; station() therefore
// has to be called before mode().
void PreviewReport::station(const PreviewDirectories& directories) {
  directories_ = directories;
  if (!json_) out_.line(station_heading(directories.data, directories.trans, directories.status));
}

void PreviewReport::mode(const ModeReason& r) {
  if (!json_) {
    out_.line(mode_sentence(r));
    return;
  }
  ordered_json line;
  line["mode"] = r.mode ? ordered_json(std::string(*r.mode)) : ordered_json(nullptr);
  // Text from the station goes through bytes_to_utf8 because dump() throws on a string that is not
  // valid UTF-8.
  line["today"] = bytes_to_utf8(r.today);
  line["last_full_purge"] =
      r.last_full_purge ? ordered_json(bytes_to_utf8(*r.last_full_purge)) : ordered_json(nullptr);
  line["interval"] = r.interval;
  line["days_counted"] = r.days_counted;
  line["journal"] = r.journal;
  line["directories"] = {{std::string(names::kStatusDir), bytes_to_utf8(directories_.status)},
                         {std::string(names::kDataDir), bytes_to_utf8(directories_.data)},
                         {std::string(names::kTransDir), bytes_to_utf8(directories_.trans)}};
  out_.line(line.dump());
}

// Called for each row but written once, at the first, so a preview without rows has no heading.
void PreviewReport::table_heading() {
  if (heading_written_) return;
  heading_written_ = true;
  out_.line("");
  out_.line(" patient  outcome      kept  dropped  kept from");
}

// JSON writes a line at once and keeps nothing. The table counts the outcome for summary(), then
// either writes the row or holds back a notice.
void PreviewReport::patient(const PatientOutcome& o) {
  if (json_) {
    ordered_json line;
    line["patient"] = o.patient;
    line["outcome"] = std::string(outcome_name(o.what));
    if (o.what == PatientOutcome::What::kKept) line["from"] = bytes_to_utf8(o.from);
    if (!o.reason.empty()) line["reason"] = std::string(o.reason);
    // Deleted, textless and transactionless patients have no counts, so both keys are left out. A
    // quick purge's patient is unchanged too, but its dropped is 0, so both are written, kept as
    // null if the chain could not be walked.
    if (o.kept || o.dropped || o.what != PatientOutcome::What::kUnchanged) {
      line["kept"] = optional_number(o.kept);
      line["dropped"] = optional_number(o.dropped);
    }
    if (!o.emptied.empty()) {
      ordered_json emptied = ordered_json::object();
      for (const auto& [name, old_mark] : o.emptied) {
        emptied[std::string(name)] = bytes_to_utf8(old_mark);
      }
      line["emptied"] = std::move(emptied);
    }
    if (!o.notice.empty()) line["notice"] = bytes_to_utf8(o.notice);
    out_.line(line.dump());
    return;
  }
  ++outcomes_[outcome_label(o)];
  if (per_patient_) {
    patient_row(o);
  } else if (!o.notice.empty()) {
    // Without rows the notice has no patient above it, so the number is put in front and the text
    // waits for summary().
    notices_.push_back("patient " + std::to_string(o.patient) + ": " + o.notice);
  }
}

// In a table without patient rows the notice is just stored, so it must arrive before totals(),
// which prints the stored ones through summary().
void PreviewReport::station_notice(const std::string& notice) {
  if (json_) {
    ordered_json line;
    line["notice"] = bytes_to_utf8(notice);
    out_.line(line.dump());
    return;
  }
  if (per_patient_) {
    out_.line("          notice: " + notice);
    return;
  }
  notices_.push_back(notice);
}

void PreviewReport::patient_row(const PatientOutcome& o) {
  table_heading();
  std::string row = right(std::to_string(o.patient), 8) + "  " + padded(outcome_name(o.what), 10);
  if (o.kept || o.dropped || o.what != PatientOutcome::What::kUnchanged) {
    row += right(optional_text(o.kept), 6) + right(optional_text(o.dropped), 9);
  } else {
    // 15 blanks stand for the two count columns, 6 and 9 wide, so that the reason starts where it
    // would after counts.
    row += std::string(15, ' ');
  }
  if (o.what == PatientOutcome::What::kKept) row += "  " + o.from;
  for (const auto& [name, old_mark] : o.emptied) {
    // emptied holds "master_mark" or "dates_mark", so a name that is not the first is the dates
    // mark.
    row += std::string("  empties ") + (name == "master_mark" ? "master" : "dates") + " mark " +
           old_mark;
  }
  // The padding and an empty from can leave blanks at the end of a row that has no reason; the
  // loop below strips them.
  if (!o.reason.empty()) row += "  (" + std::string(o.reason) + ")";
  while (row.ends_with(' ')) row.pop_back();
  out_.line(row);
  if (!o.notice.empty()) out_.line("          notice: " + o.notice);
}

void PreviewReport::totals(const krz::PurgeTotals& totals, const PatientCounts& patients) {
  if (json_) {
    ordered_json line;
    // ordered_json keeps its members in a vector, so adding a key to line may move them and leave
    // this reference dangling. named is filled before the next keys are added and not used after
    // that.
    ordered_json& named = line["totals"];
    for (const krz::PurgeTotalName& total : krz::kPurgeTotalNames) {
      // total.count is a pointer to member: the name table picks the field, so a total added to
      // that table appears in both formats without a change here.
      const auto& count = totals.*total.count;
      named[std::string(total.name)] = count ? ordered_json(*count) : ordered_json(nullptr);
    }
    line["chain_transactions_kept"] = patients.chain_transactions_kept;
    line["chain_transactions_dropped"] = patients.chain_transactions_dropped;
    out_.line(line.dump());
    return;
  }
  summary();
  out_.line("");
  out_.line("Totals (\"-\": not counted by a run of this mode):");
  for (const krz::PurgeTotalName& total : krz::kPurgeTotalNames) {
    const auto& count = totals.*total.count;
    // 26 is the length of "chain_transactions_dropped", the longer of the two names written below;
    // the 12 columns after it right-align the numbers.
    out_.line("  " + padded(total.name, 26) + right(count ? std::to_string(*count) : "-", 12));
  }
  // These two come from comparing the chains rather than from the run's totals, so they are not in
  // kPurgeTotalNames and are written by hand.
  out_.line("  " + padded("chain_transactions_kept", 26) +
            right(std::to_string(patients.chain_transactions_kept), 12));
  out_.line("  " + padded("chain_transactions_dropped", 26) +
            right(std::to_string(patients.chain_transactions_dropped), 12));
}

void PreviewReport::summary() {
  out_.line("");
  out_.line("Patients by outcome:");
  for (const auto& [label, count] : outcomes_) {
    out_.line("  " + padded(label, 26) + right(std::to_string(count), 12));
  }
  // With patient rows the notices already stand in the table and none are stored, so the section
  // is left out.
  if (notices_.empty()) return;
  out_.line("");
  out_.line("Notices:");
  for (const std::string& notice : notices_) out_.line("  " + notice);
}

// preview_in calls this in place of the patients and totals(), so a refused station gets no
// summary. The text already has the station's paths in place of the scratch copy's.
void PreviewReport::refusal(const PurgeRefusal& r) {
  if (json_) {
    ordered_json line;
    ordered_json& error = line[std::string(names::kError)];
    error[std::string(names::kErrorCode)] = bytes_to_utf8(r.code);
    error[std::string(names::kErrorText)] = bytes_to_utf8(r.text);
    error[std::string(names::kErrorLine)] = r.line;
    error[std::string(names::kErrorRecord)] = bytes_to_utf8(r.record);
    out_.line(line.dump());
    return;
  }
  out_.line("krz would refuse the station and hand this error to ZAFAIL:");
  out_.line("  " + r.code + ": " + r.text);
  out_.line("  line " + std::to_string(r.line) + ", PMAS record " + r.record);
}

}  // namespace krzdata
