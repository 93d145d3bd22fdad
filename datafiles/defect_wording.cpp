// The texts of the verification's defects and notices.
#include "datafiles/defect_wording.hpp"

#include "datafiles/catalogue.hpp"
#include "datafiles/station_verification.hpp"
#include "values/quoted.hpp"

namespace krz {

std::string lost_records_text(std::int64_t dropped) {
  // The count with a comma before each group of three digits: 1,234.
  const std::string digits = std::to_string(dropped);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return std::string("the next full purge drops ")
      .append(grouped)
      .append(dropped == 1 ? " record" : " records")
      .append("; make krz-archive beside IFKRZ to keep them");
}

namespace wording {
namespace {

std::string_view file_name(int file) {
  return catalogue::transaction_file(file).old_file.name;
}

std::string named_by(const std::optional<RecordPlace>& holder) {
  return holder ? "the link in " + place_text(*holder) : std::string("the head link");
}

std::string mark_name(bool master, std::string_view mark) {
  return std::string(master ? "the master mark " : "the dates mark ") + quoted(mark);
}

std::string where_mark_lies(const WholeChainReason& r) {
  switch (r.lies) {
    case MarkLies::kMissing:
      return "names " + place_text(r.mark_place) + ", which " +
             std::string(file_name(r.mark_place.file)) + " does not have";
    case MarkLies::kUnreached:
      return "names " + place_text(r.mark_place) + ", which no chain reaches";
    case MarkLies::kOnAnotherChain:
      break;
  }
  if (!r.owner) return "lies on another patient's chain";
  return "lies on patient " + std::to_string(*r.owner) + "'s chain";
}

std::string walk_from_master(const WholeChainReason& r) {
  switch (r.walk) {
    case WalkFromMaster::kNotWalked:
      break;
    case WalkFromMaster::kMeetsDates:
      return ", and the walk from it meets the dates mark, so the rules would copy from there";
    case WalkFromMaster::kUnreadable:
      return ", and the walk from it to find the dates mark cannot follow the link in " +
             place_text(r.unreadable);
    case WalkFromMaster::kNoEnd:
      return ", and the walk from it to find the dates mark never reaches \"END\"";
  }
  return {};
}

std::string copy_problem(const CopyFault& fault, std::string_view layout) {
  switch (fault.kind) {
    case CopyFault::Kind::kNone:
      break;
    case CopyFault::Kind::kTooFewValues:
      return std::to_string(fault.values) + " values, the copy reads " +
             std::to_string(layout.size());
    case CopyFault::Kind::kValueMismatch:
      return "value " + std::to_string(fault.value) + ": " + fault.mismatch;
    case CopyFault::Kind::kTooLong:
      return "its values take " + std::to_string(fault.size) + " bytes once read";
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Whom a finding concerns
// ---------------------------------------------------------------------------

std::string header_who() {
  return "header (PMAS record 1)";
}

void patient_who(std::int64_t pmas_record, std::string& who) {
  who.assign("patient ").append(std::to_string(pmas_record - 1)).append(" (PMAS record ");
  who.append(std::to_string(pmas_record)).append(")");
}

std::string transaction_files_who() {
  return "transaction files";
}

std::string place_text(const RecordPlace& place) {
  return std::string(file_name(place.file)) + " record " + std::to_string(place.record);
}

// ---------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------

std::string no_header() {
  return "PMAS has no header record";
}

std::string damaged(const SlotDamage& damage) {
  return "damaged at byte " + std::to_string(damage.offset) + ": " + damage.what;
}

std::string not_decimal(int value) {
  return "value " + std::to_string(value) + " is not a Decimal";
}

std::string header_value(int value, std::string_view as_it_stands, std::string_view file,
                         std::int64_t records, HeaderFault fault, std::int64_t uncounted) {
  std::string text = "value " + std::to_string(value) + " is " + std::string(as_it_stands) +
                     ", but " + std::string(file) + " has " + std::to_string(records) +
                     " records (next free " + std::to_string(records + 1) + ")";
  switch (fault) {
    case HeaderFault::kPurgeSetsIt:
      return text + "; the next full purge sets it";
    case HeaderFault::kPastTheFile:
      return text;
    case HeaderFault::kUncountedPatient:
      return text + "; record " + std::to_string(uncounted) +
             " after the last counted patient holds transaction links";
  }
  return text;
}

// ---------------------------------------------------------------------------
// A patient's chain
// ---------------------------------------------------------------------------

std::string no_patient_text() {
  return "holds no patient text";
}

std::string no_dates(std::int64_t patient) {
  return "DATES record " + std::to_string(patient) + " holds no dates text";
}

std::string missing_record(const std::optional<RecordPlace>& holder, std::string_view link,
                           const RecordPlace& named, std::int64_t records_in_file) {
  return named_by(holder) + " " + quoted(link) + " names " + place_text(named) + ", but " +
         std::string(file_name(named.file)) + " has " + std::to_string(records_in_file) +
         " records";
}

std::string loop(const std::optional<RecordPlace>& holder, std::string_view link,
                 const RecordPlace& back_to) {
  return "the chain does not reach \"END\": " + named_by(holder) + " " + quoted(link) +
         " leads back to " + place_text(back_to) + " (a loop)";
}

std::string shared_record(const RecordPlace& place, std::optional<std::uint32_t> other) {
  return place_text(place) + " is reached by this chain and by the chain of " +
         (other ? "patient " + std::to_string(*other) : std::string("an earlier patient"));
}

std::string no_link(const RecordPlace& place, const std::string& problem) {
  return place_text(place) + " holds no link: " + problem;
}

std::string not_a_link(int file) {
  return "value " + std::to_string(catalogue::transaction_file(file).link_value) + " is not a link";
}

std::string end_like_link(const RecordPlace& place, std::string_view link) {
  return "the link in " + place_text(place) + " " + quoted(link) +
         " ends in \"END\" without being the end of the chain";
}

std::string uncopyable(const RecordPlace& place, const CopyFault& fault, std::string_view layout) {
  return place_text(place) + " cannot be copied: " + copy_problem(fault, layout);
}

std::string wrong_tail(std::string_view tail, const RecordPlace& last, bool same_file) {
  return "the tail link " + quoted(tail) + " is not the chain's last record, " + place_text(last) +
         (same_file ? "" : ", nor in its file") + "; the next full purge writes the right one";
}

// ---------------------------------------------------------------------------
// The marks and the start of the copy
// ---------------------------------------------------------------------------

std::string unknown_mode(std::string_view mode) {
  return "the mark mode " + quoted(mode) + " is not \"0\", \"1\" or \"2\"" +
         "; the purge never clears the patient and judges both marks";
}

std::string unknown_mode_without_start(std::string_view mode) {
  return "the mark mode " + quoted(mode) + " is not \"0\", \"1\" or \"2\"" +
         " and no mark is set, so the rules give the copy no start";
}

std::string whole_chain(const WholeChainReason& reason, std::int64_t patient) {
  std::string what;
  if (reason.no_start) {
    what = unknown_mode_without_start(reason.mode);
  } else {
    what = mark_name(reason.master, reason.mark) + " " + where_mark_lies(reason) +
           walk_from_master(reason);
  }
  return what + "; the next full purge keeps patient " + std::to_string(patient) + "'s whole chain";
}

std::string stray_mark(const StrayMark& mark) {
  std::string where;
  if (mark.place == StrayPlace::kOffTheChain) {
    where = " lies off the chain";
  } else if (mark.place == StrayPlace::kOtherLink) {
    where = " names " + place_text(mark.named) + " of the chain, whose link there is " +
            quoted(mark.chain_link);
  }
  const std::string fate = mark.fate == MarkFate::kStartsAtIt ? "starts at it"
                           : mark.fate == MarkFate::kEmptiesIt
                               ? "starts at " + std::string(mark.starts_from) + " and empties it"
                               : "keeps it";
  return std::string(mark.master ? "the master mark" : "the dates mark") + " " + quoted(mark.mark) +
         where + "; the next full purge " + fate;
}

// ---------------------------------------------------------------------------
// The station
// ---------------------------------------------------------------------------

std::string unreached(const StationDefect& d, bool keeps_archive) {
  constexpr std::size_t kNamedPatients = 3;
  std::string text =
      std::to_string(d.unreached) +
      (d.unreached == 1 ? " record no chain reaches: " : " records no chain reaches: ");
  for (std::size_t i = 0; i < d.first_unreached.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(d.first_unreached[i]);
  }
  const auto more = d.unreached - static_cast<std::int64_t>(d.first_unreached.size());
  if (more > 0) text += " and " + std::to_string(more) + " more";
  // "; 3 of them lie past the break in patient 7's chain and 2 in
  // patient 9's", "; it lies past ...", "; all lie past ...".
  std::size_t named = 0;
  for (const auto& [patient, records] : d.cut_off) {
    if (named == kNamedPatients) {
      text += " and " + std::to_string(d.cut_off.size() - named) + " more patients'";
      break;
    }
    const auto count = static_cast<std::int64_t>(records.size());
    if (named > 0) {
      text += " and " + std::to_string(count) + " in ";
    } else if (count == d.unreached) {
      text += count == 1 ? "; it lies past the break in " : "; all lie past the break in ";
    } else {
      text += "; " + std::to_string(count) +
              (count == 1 ? " of them lies past the break in " : " of them lie past the break in ");
    }
    text += "patient " + std::to_string(patient) + "'s chain";
    ++named;
  }
  if (!d.cut_off.empty()) {
    text += d.cut_off.size() > 1                    ? " (their tails or marks name them)"
            : d.cut_off.begin()->second.size() == 1 ? " (its tail or a mark names it)"
                                                    : " (its tail or a mark names them)";
  }
  const std::string them = d.unreached == 1 ? "it" : "them";
  text += keeps_archive
              ? "; the next full purge archives " + them + " in krz-archive and drops " + them
              : "; the next full purge drops " + them;
  return text;
}

}  // namespace wording
}  // namespace krz
