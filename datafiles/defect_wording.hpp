// The wording of what the station verification finds: whom each defect or
// notice concerns and what it says, from what the judgement found. The texts
// are what krz shows when it refuses a station and what krzdata check,
// preview and repair print; a change here changes them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datafiles/chain_table.hpp"
#include "datafiles/transaction_scan.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

struct StationDefect;

// "the next full purge drops 1,234 records; make krz-archive beside IFKRZ to
// keep them": the notice for records lost for good, in check and preview.
std::string lost_records_text(std::int64_t dropped);

namespace wording {

// ---------------------------------------------------------------------------
// Whom a finding concerns
// ---------------------------------------------------------------------------

std::string header_who();                                      // "header (PMAS record 1)"
void patient_who(std::int64_t pmas_record, std::string& who);  // "patient 3 (PMAS record 4)"
std::string transaction_files_who();                           // "transaction files"
std::string place_text(const RecordPlace& place);              // "TRANSREC record 17"

// ---------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------

std::string no_header();
std::string damaged(const SlotDamage& damage);  // "damaged at byte 12: ..."
std::string not_decimal(int value);
// A next-free-record value that disagrees with its file: the purge sets it
// (a notice), it counts more records than the file has, or a record after
// the last counted patient holds links (uncounted, its record).
enum class HeaderFault { kPurgeSetsIt, kPastTheFile, kUncountedPatient };
std::string header_value(int value, std::string_view as_it_stands, std::string_view file,
                         std::int64_t records, HeaderFault fault, std::int64_t uncounted = 0);

// ---------------------------------------------------------------------------
// A patient's chain
// ---------------------------------------------------------------------------
// holder: the record whose link is at fault, none for the head link.

std::string no_patient_text();
std::string no_dates(std::int64_t patient);
std::string missing_record(const std::optional<RecordPlace>& holder, std::string_view link,
                           const RecordPlace& named, std::int64_t records_in_file);
std::string loop(const std::optional<RecordPlace>& holder, std::string_view link,
                 const RecordPlace& back_to);
// other: the patient whose chain reached the record first, when named.
std::string shared_record(const RecordPlace& place, std::optional<std::uint32_t> other);
std::string no_link(const RecordPlace& place, const std::string& problem);
std::string not_a_link(int file);  // the problem of a record without a link value
std::string end_like_link(const RecordPlace& place, std::string_view link);
std::string uncopyable(const RecordPlace& place, const CopyFault& fault, std::string_view layout);
std::string wrong_tail(std::string_view tail, const RecordPlace& last, bool same_file);

// ---------------------------------------------------------------------------
// The marks and the start of the copy
// ---------------------------------------------------------------------------

// A mark mode the rules do not know; without a mark the copy has no start.
std::string unknown_mode(std::string_view mode);
std::string unknown_mode_without_start(std::string_view mode);

// Why the next full purge keeps a patient's whole chain: a mark from which
// the rules would start off the chain (where the record it names lies, and
// how the walk from a master mark off the chain ends), or an unknown mode
// and no mark.
enum class MarkLies { kMissing, kUnreached, kOnAnotherChain };
enum class WalkFromMaster { kNotWalked, kMeetsDates, kUnreadable, kNoEnd };
struct WholeChainReason {
  bool no_start = false;  // the unknown mode, no mark: the text is the mode's
  std::string_view mode;
  bool master = true;  // the mark at fault: the master mark, else the dates mark
  std::string_view mark;
  RecordPlace mark_place;
  MarkLies lies = MarkLies::kMissing;
  std::optional<std::uint32_t> owner;  // kOnAnotherChain: whose chain, when named
  WalkFromMaster walk = WalkFromMaster::kNotWalked;
  RecordPlace unreadable;  // kUnreadable: the record whose link the walk cannot follow
};
std::string whole_chain(const WholeChainReason& reason, std::int64_t patient);

// A mark in force that names no link of the chain by its text, or that the
// copy empties: where it lies and what the next full purge does with it.
enum class StrayPlace { kOnTheChain, kOffTheChain, kOtherLink };
enum class MarkFate { kStartsAtIt, kEmptiesIt, kKeepsIt };
struct StrayMark {
  bool master = true;
  std::string_view mark;
  StrayPlace place = StrayPlace::kOnTheChain;
  RecordPlace named;            // kOtherLink: the record it names
  std::string_view chain_link;  // kOtherLink: the chain's own link there
  MarkFate fate = MarkFate::kKeepsIt;
  std::string_view starts_from;  // kEmptiesIt: "the master mark", "the dates mark", "the head"
};
std::string stray_mark(const StrayMark& mark);

// ---------------------------------------------------------------------------
// The station
// ---------------------------------------------------------------------------

// "3 records no chain reaches: 17, 18, 19; 3 of them lie past the break in
// patient 7's chain (...); the next full purge drops them", from a
// kUnreached defect's counts.
std::string unreached(const StationDefect& defect, bool keeps_archive);

}  // namespace wording
}  // namespace krz
