// The verification of a whole station before a full purge, shared by the
// purge and by krzdata check: the transaction files read once front to back
// into a successor table (transaction_scan), then every patient's chain
// followed through it and judged, each finding worded (defect_wording) and
// handed to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/defect_wording.hpp"  // lost_records_text, for check and preview
#include "datafiles/record_source.hpp"

namespace krz {

// One thing wrong with the station: whom it concerns ("patient 3 (PMAS
// record 4)", "header (PMAS record 1)") and what it is. What harms a full
// purge (data lost, a damaged chain, a run that cannot end) is a defect and
// refuses the station; what the purge mends or settles soundly (next
// transaction numbers in the header, which the purge replaces; a tail that
// names another record; a mark that does not decide the start; marks from
// which the rules would start off the chain, where the purge keeps the
// whole chain) is a notice, saying what the purge does with it. Beside the text,
// the value at fault and what the files say about it, so that a repair can
// act on exactly what is reported.
struct StationDefect {
  enum class Kind {
    kNoHeader,          // PMAS has no record 1
    kDamagedHeader,     // record 1 cannot be decoded
    kHeaderNotDecimal,  // a next-free-record value is not a Decimal
    kHeaderValue,       // a next-free-record value disagrees with its file
    kNoPatientText,     // a patient record holds no patient text
    kMissingRecord,     // a link names a record its file does not have
    kLoop,              // a link leads back into its own chain
    kSharedRecord,      // a record is reached by two chains
    kNoLink,            // a transaction record holds no link
    kEndLikeLink,       // a link ends in "END" without being the end
    kUncopyable,        // a record the copy cannot read with its layout
    kWrongTail,         // the tail link is not the chain's last record (a notice)
    kMarkMode,          // a mark mode other than "0", "1", "2" (a notice)
    kMarkOffChain,      // the rules would start off the chain: the chain is kept whole (a notice)
    kStrayMark,         // a mark that names no link of the chain by its text (a notice)
    kNoDates,           // a patient with a chain has no DATES text
    kUnreached,         // records of a transaction file no chain reaches (a notice)
    kRecordsDropped,    // the next full purge drops records and no archive keeps them (a notice)
  };

  std::string who;
  std::string what;
  std::int64_t pmas_record = 0;  // the patient's record, 0 for the header
  bool harms_purge = true;
  bool shared_record = false;  // a record reached by two chains
  Kind kind = Kind::kNoHeader;
  // Where the value at fault is: the head link, tail link or master mark in
  // PMAS, the dates mark in DATES, a link in TRANSREC or TRANSRC2, a value
  // of the header (PMAS record 1); a name of the catalogue, empty when no
  // one value is at fault.
  std::string_view file;
  std::int64_t record = 0;
  int value = 0;          // kHeaderValue: the value's number
  std::string old_value;  // as it stands
  std::string new_value;  // what the files say it should be, where they say it
  // kMissingRecord, kLoop, kSharedRecord: the chain's links from the head up
  // to the one at fault (empty when that is the head link).
  std::vector<std::string> chain;
  std::int64_t other_patient = 0;  // kSharedRecord: whose chain reached it first, when named
  // kUnreached: how many records of the file no chain reaches, the first
  // few of them, and, by patient, those that lie past the break of the
  // patient's chain (its tail or a mark names them, or a record after
  // them).
  std::int64_t unreached = 0;
  std::vector<std::int64_t> first_unreached;
  std::map<std::int64_t, std::vector<std::int64_t>> cut_off;
};

struct StationFiles {
  RecordSource& patients;
  RecordSource& dates;
  RecordSource& transactions;   // TRANSREC
  RecordSource& transactions2;  // TRANSRC2
};

struct VerificationSummary {
  std::int64_t patients = 0, deleted = 0, chainless = 0, chains = 0;
  std::int64_t reachable = 0, defects = 0;
  std::int64_t reachable_in[2] = {0, 0};  // per transaction file
  std::int64_t shared_records = 0;
  std::int64_t notices = 0;  // findings that do not harm a purge, not counted in defects
  std::optional<StationDefect> first_harmful;
  std::uint32_t transaction_checksums[2] = {0, 0};  // CRC-32C of each file as read
  // With name_owners: the patient number whose chain reaches each record
  // (indexed as the table), 0 for a record no chain reaches.
  std::vector<std::uint32_t> owners;
  // The patients from whose marks the rules would start the copy off their
  // own chain, or not start it at all: a full purge keeps each one's whole
  // chain, from its head, and both marks take the new head. One bit a
  // patient, by PMAS record; this is the one place that decides it.
  std::vector<bool> whole_chains;
  // The transaction records the next full purge copies (each kept chain from
  // its start), and those it drops: before a chain's start, a cleared
  // patient's, or reached by no chain. Of a station without defects.
  std::int64_t copied = 0, dropped = 0;
};

struct VerificationHooks {
  std::function<void(const StationDefect&)> defect;  // each defect as it is found
  std::function<void(const StationDefect&)> notice;  // each notice as it is found
  std::function<void(std::int64_t patients)> start;  // the patients to be walked
  std::function<void()> patient_done;
  // Whether a record shared by two chains names the other patient (a second
  // table of four bytes per transaction); otherwise "an earlier patient".
  bool name_owners = true;
  // Whether the station keeps an archive (krz-archive beside IFKRZ): the
  // notice of records no chain reaches says whether the next full purge
  // archives them, and without one the records that purge drops are a
  // notice of their own, since they are then lost for good. Not known: the
  // records are taken as dropped without an archive, and no such notice.
  std::optional<bool> keeps_archive;
  // Whether a chain that holds nothing to report takes the quick walk
  // (quick_chain_walk.hpp). Either way the findings are the same; off, every
  // chain takes the general walk, against which the quick one is tested.
  bool quick_walks = true;
};

// Fills table with the transaction files' links and walks every patient
// recorded in PMAS's header. The table is left ready for the copy.
VerificationSummary verify_station(StationFiles files, ChainTable& table,
                                   const VerificationHooks& hooks);

}  // namespace krz
