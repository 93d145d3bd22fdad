// Choosing the archive a restore takes a patient from.
#include "restore_source.hpp"

#include <algorithm>

#include "datafiles/catalogue.hpp"
#include "purgefiles/archive_line.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
namespace keys = krz::archive_keys;
using Kind = RestoreSource::Kind;

// Works out which archive entries describe the patient's lost state and gathers the records to put
// back. find_restore_source picks one entry, pairs it with the other archive of the same full
// purge and refuses when something later is unread or holds the patient. What remains leads to one
// of three builders: a quick clearing, a full purge's clearing, or records dropped from before the
// chain's start. The builders that need a cleared patient's records follow them from the cleared
// head and accept nothing short of the whole chain.
std::string patient_name(std::int64_t patient) {
  return "patient " + std::to_string(patient);
}

// Without a name the last entry is taken, which relies on the history listing archives from oldest
// to newest. The result refers into history, which must outlive it.
const PatientEntry& chosen_entry(const PatientHistory& history, std::int64_t patient,
                                 const std::string& from) {
  if (from.empty()) {
    if (history.entries.empty()) throw ToolError("no archive holds " + patient_name(patient));
    return history.entries.back();
  }
  for (const PatientEntry& entry : history.entries) {
    if (entry.name.file == from) return entry;
  }
  // Separates an archive that exists but lacks the patient from a name the station does not have,
  // so the operator learns which mistake was made.
  for (const ArchiveName& name : history.archives) {
    if (name.file == from) throw ToolError(from + " holds nothing of " + patient_name(patient));
  }
  throw ToolError(from + " is not an archive of the station (krzdata archive list names them)");
}

// The other archive of the same full purge: its clearing beside its
// dropped records, of the same second, and of the same copy unless that
// name was taken.
const PatientEntry* partner_of(const PatientHistory& history, const PatientEntry& entry) {
  if (!entry.name.of_full_purge()) return nullptr;
  const PatientEntry* partner = nullptr;
  for (const PatientEntry& other : history.entries) {
    if (&other == &entry || other.name.stamp != entry.name.stamp || !other.name.of_full_purge() ||
        other.name.mode == entry.name.mode) {
      continue;
    }
    // The same copy wins at once, wherever it stands in the list; the first one of another copy is
    // just remembered. For an entry of copy 1 with candidates of copy 2 and then copy 1, the
    // second is returned.
    if (other.name.copy == entry.name.copy) return &other;
    if (partner == nullptr) partner = &other;
  }
  return partner;
}

// Nothing after the source may be unread or hold the patient: a later state
// would be undone by putting back an earlier one.
void refuse_newer_state(const PatientHistory& history, std::size_t last_index,
                        const PatientEntry* partner, std::int64_t patient) {
  for (const auto& [index, why] : history.damaged) {
    // Unreadable archives up to the source do no harm, as they could hold older states only. With
    // last_index 4, a damaged archive 3 is passed over and a damaged 5 refuses the restore.
    if (index > last_index) {
      throw ToolError(history.archives[index].file + " cannot be read (" + why +
                      "), so whether it holds a newer state of " + patient_name(patient) +
                      " is not known");
    }
  }
  for (const PatientEntry& entry : history.entries) {
    if (entry.index > last_index && &entry != partner) {
      throw ToolError("the later archive " + entry.name.file + " already holds a newer state of " +
                      patient_name(patient) + "; restore from it (or from the newest) instead");
    }
  }
}

std::vector<ArchiveLine> with_reason(const std::vector<ArchiveLine>& lines, krz::DropReason why) {
  std::vector<ArchiveLine> chosen;
  for (const ArchiveLine& line : lines) {
    if (line.value.value(keys::kReason, "") == krz::drop_reason_text(why)) chosen.push_back(line);
  }
  return chosen;
}

// The whole chain of a cleared patient, from its cleared head to END.
std::vector<ArchivedRecord> whole_chain(const std::string& head,
                                        const std::vector<ArchiveLine>& lines,
                                        const std::string& archive_file, std::size_t expected) {
  ArchivedChain chain = follow_archived_chain(head, lines, archive_file);
  // An expected count of 0 means the number is not known, and then reaching END is the whole
  // proof. With 12 lines expected, a chain of 11 is refused even if it ends properly, since one
  // record would be lost silently.
  if (chain.records.empty() || chain.exit_link != catalogue::kEndOfChain ||
      (expected > 0 && chain.records.size() != expected)) {
    throw ToolError(archive_file + " does not hold the whole chain from the cleared head_link \"" +
                    head + "\" (it breaks off at \"" + chain.exit_link + "\")");
  }
  return std::move(chain.records);
}

RestoreSource from_quick_clearing(const PatientHistory& history, const PatientEntry& entry) {
  RestoreSource source;
  source.cleared = entry.cleared;
  // The first full purge after the clearing settles it: until one has run, the cleared records are
  // still in the files; that purge is the one whose archive should hold them.
  const auto full = first_full_archive_after(history, entry.index);
  if (!full) {
    source.kind = Kind::kInPlace;
    source.description = entry.name.file + ": cleared by the quick purge of " + entry.name.when() +
                         "; its records are still in the transaction files";
    return source;
  }
  const std::string& full_file = history.archives[*full].file;
  source.kind = Kind::kAppended;
  // The lines come from the archive as a whole, not from this patient's entry, so their number
  // says nothing about the chain's length and 0 is passed.
  source.records =
      whole_chain(entry.cleared->head_link, unreached_lines(history.paths[*full]), full_file, 0);
  source.description = entry.name.file + ": cleared by the quick purge of " + entry.name.when() +
                       "; " + full_file + ": its " + std::to_string(source.records.size()) +
                       " records, dropped as unreached by the full purge of " +
                       history.archives[*full].when();
  return source;
}

// Either archive of the pair may be the entry chosen, so the roles are sorted out first. One of
// the two must hold the cleared links; partner is dereferenced when entry does not.
RestoreSource from_full_purge(const PatientEntry& entry, const PatientEntry* partner) {
  const PatientEntry& clearing = entry.cleared ? entry : *partner;
  const PatientEntry* dropped = entry.cleared ? partner : &entry;
  RestoreSource source;
  source.cleared = clearing.cleared;
  source.kind = Kind::kAppended;
  if (dropped == nullptr) {
    throw ToolError(clearing.name.file + ": the full purge that cleared the patient archived " +
                    "none of its records beside it");
  }
  const std::vector<ArchiveLine> lines =
      with_reason(dropped->records, krz::DropReason::kPatientCleared);
  // These lines are the patient's own, so the chain has to use up every one of them, besides
  // reaching END.
  source.records =
      whole_chain(clearing.cleared->head_link, lines, dropped->name.file, lines.size());
  source.description = clearing.name.file + ", " + dropped->name.file +
                       ": cleared by the full purge of " + entry.name.when() + ", its " +
                       std::to_string(source.records.size()) + " records dropped";
  return source;
}

RestoreSource from_chain_start(const PatientEntry& entry) {
  const std::vector<ArchiveLine> lines =
      with_reason(entry.records, krz::DropReason::kBeforeChainStart);
  // Reached when neither archive holds cleared links, so no matching line means the records fell
  // to a clearing whose links cannot be found; there is no head to follow.
  if (lines.empty()) {
    throw ToolError(entry.name.file +
                    " holds the records of a cleared patient, but the links its " +
                    "clearing emptied are in no archive beside it (a -full-cleared one)");
  }
  // Mixed reasons would mean that some records do not belong before the chain's start, and a part
  // of them is not restored alone.
  if (lines.size() != entry.records.size()) {
    throw ToolError(entry.name.file + ": the patient's records were dropped for different reasons");
  }
  RestoreSource source;
  source.kind = Kind::kInFront;
  // No cleared head exists here, so the order comes from the records themselves. source.cleared
  // stays empty, which later leaves the account value untouched.
  source.records = std::move(chain_of_records(lines, entry.name.file).records);
  source.description = entry.name.file + ": " + std::to_string(source.records.size()) +
                       " records before the chain's start, dropped by the full purge of " +
                       entry.name.when();
  return source;
}

}  // namespace

RestoreSource find_restore_source(const PatientHistory& history, std::int64_t patient,
                                  const std::string& from) {
  const PatientEntry& entry = chosen_entry(history, patient, from);
  const PatientEntry* partner = partner_of(history, entry);
  // The later of the pair counts as the source's place: with the entry at 6 and its partner at 7,
  // checking starts after 7, so the partner is not mistaken for a newer state.
  refuse_newer_state(history, std::max(entry.index, partner ? partner->index : 0), partner,
                     patient);
  const bool cleared = entry.cleared || (partner != nullptr && partner->cleared);
  // The order of these tests matters: from_full_purge needs cleared links in one of the pair, and
  // from_quick_clearing reads them from the entry itself, which has no partner after a quick
  // purge.
  if (!cleared) return from_chain_start(entry);
  if (!entry.name.of_full_purge()) return from_quick_clearing(history, entry);
  return from_full_purge(entry, partner);
}

}  // namespace krzdata
