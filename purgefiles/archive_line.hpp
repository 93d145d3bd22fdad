// One line of a purge's archive: a transaction record the purge does not
// copy into the new files, whose patient it was, why it was dropped, and its
// values under their names in the catalogue.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "purgefiles/archive_file.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

// Why a record is dropped. A record no chain reaches belongs to no patient
// the purge can name (a patient cleared by an earlier, interrupted run, or a
// record left over by the suite).
enum class DropReason { kPatientCleared, kBeforeChainStart, kUnreached };

// The text each reason is archived under: "patient cleared", "before the
// chain's start", "unreached".
std::string_view drop_reason_text(DropReason reason);

struct DroppedRecord {
  int file = 0;  // 0: TRANSREC, 1: TRANSRC2
  std::int64_t record = 0;
  std::span<const std::uint8_t> slot;
  std::int64_t patient = 0;  // 0 when no chain reaches the record
  DropReason reason = DropReason::kUnreached;
};

// A patient a quick purge clears: the links and the account value it empties.
struct ClearedPatient {
  std::int64_t patient = 0;
  std::string head_link, tail_link, master_mark, dates_mark;
  std::int16_t account_value = 0;
};

// The patients a first pass is about to clear, as their archive lines,
// compressed as they are noted: a station's whole clearing is never held as
// text.
class ClearingLines {
 public:
  void push_back(const ClearedPatient& cleared);
  bool empty() const { return lines_.empty(); }
  CompressedLines& lines() { return lines_; }

 private:
  std::string line_;
  CompressedLines lines_;
};

// The names of an archive line's members.
namespace archive_keys {
inline constexpr std::string_view kPatient = "patient";
inline constexpr std::string_view kPmasRecord = "pmas_record";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kRecord = "record";
inline constexpr std::string_view kOldLink = "old_link";
inline constexpr std::string_view kFields = "fields";  // the values by name
inline constexpr std::string_view kSlot = "slot";      // a record of another shape, in hex
}  // namespace archive_keys

// Appends the record to out as one JSON object without a line end. A record
// that holds its layout's values is written as its fields ("link":
// "0000012"); any other record as the hexadecimal bytes of its whole slot,
// so that nothing of it is lost. values is scratch space.
void append_archive_line(const DroppedRecord& dropped, std::vector<SlotValue>& values,
                         std::string& out);
// Appends the patient as one JSON object without a line end: file "PMAS",
// its record, and as fields the values the clearing empties, under the names
// of POINTER's links and of ACCOUNTS.
void append_cleared_line(const ClearedPatient& cleared, std::string& out);

}  // namespace krz
