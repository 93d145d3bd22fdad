// The station's files: their bare names, channels, record lengths, the value
// layouts of their records, and where the links that join a chain lie in
// them (datafiles/link.hpp reads and writes a link).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datafiles/link.hpp"

namespace krz::catalogue {

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
// A file's path is its directory prefix from the common area joined directly
// with the bare name: nothing is put between, no extension is added.

struct DataFile {
  std::string_view name;
  int channel;
  int record_length;  // 0: a sequential file
};

inline constexpr DataFile kStatus{"IFKRZ", 1, 0};                // status_dir
inline constexpr DataFile kPatients{"PMAS", 1, 210};             // data_dir
inline constexpr DataFile kDates{"DATES", 2, 150};               // data_dir
inline constexpr DataFile kAccounts{"ACCOUNTS", 3, 14};          // trans_dir
inline constexpr DataFile kTransactions{"TRANSREC", 10, 65};     // trans_dir
inline constexpr DataFile kTransactions2{"TRANSRC2", 11, 112};   // trans_dir
inline constexpr DataFile kNewTransactions{"TRANS", 12, 65};     // trans_dir
inline constexpr DataFile kNewTransactions2{"TRANS2", 13, 112};  // trans_dir
inline constexpr DataFile kPointer{"POINTER", 14, 0};            // trans_dir
inline constexpr DataFile kBilling{"BILLING", 15, 10};           // data_dir

// The longest record of either transaction file, old or new.
inline constexpr int kLongestTransactionRecord =
    std::max(kTransactions.record_length, kTransactions2.record_length);
static_assert(kNewTransactions.record_length == kTransactions.record_length &&
              kNewTransactions2.record_length == kTransactions2.record_length);

inline constexpr DataFile kAllFiles[] = {
    kStatus,          kPatients,         kDates,   kAccounts, kTransactions, kTransactions2,
    kNewTransactions, kNewTransactions2, kPointer, kBilling};

// The catalogue entry of a bare file name ("PMAS"), if it is one of ours.
std::optional<DataFile> find_file(std::string_view bare_name);

// ---------------------------------------------------------------------------
// Record layouts (format descriptors: "s" string, "i" integer, "b" Decimal)
// ---------------------------------------------------------------------------

inline constexpr const char* kStatusLayout = "si";  // last full purge MMDDYY, interval in days
inline constexpr const char* kHeaderLayout = "iibbbbbbbbbbbbbb";  // PMAS record 1
inline constexpr const char* kPatientLayout = "s";                // PMAS records 2 ..
inline constexpr const char* kDatesLayout = "siii";
inline constexpr const char* kAccountsLayout = "i";
inline constexpr const char* kTransactionLayout = "sisbbsi";     // copy of TRANSREC
inline constexpr const char* kTransaction2Layout = "sssbsbbsi";  // copy of TRANSRC2
inline constexpr const char* kPointerLayout = "bssss";
inline constexpr const char* kBillingLayout = "b";

// The most values a record of either transaction file holds, as the chain
// copy reads it.
inline constexpr std::size_t kMostTransactionValues = std::max(
    std::string_view(kTransactionLayout).size(), std::string_view(kTransaction2Layout).size());

// PMAS header: two integers, then fourteen Decimals (header values 3 to 16).
inline constexpr int kHeaderIntegers = 2;
inline constexpr int kHeaderDecimals = 14;
inline constexpr int kNextPatientValue = 3;       // next free PMAS record
inline constexpr int kNextTransactionValue = 4;   // next free record of TRANSREC
inline constexpr int kNextTransaction2Value = 5;  // next free record of TRANSRC2

// The PMAS text of a record that holds no patient (a deleted patient).
inline constexpr std::string_view kDeletedPatient = "*";

// The part of a text from a 1-based position, as the purge cuts it with
// rt_mid: shorter where the text ends sooner, empty past its end.
constexpr std::string_view field_at(std::string_view text, int position, std::size_t length) {
  const auto start = static_cast<std::size_t>(position - 1);
  return start >= text.size() ? std::string_view() : text.substr(start, length);
}

// Character positions (1-based) in a patient's PMAS text.
inline constexpr int kMarkModePosition = 116;
inline constexpr int kHeadLinkPosition = 162;
inline constexpr int kTailLinkPosition = 169;
inline constexpr int kMasterMarkPosition = 188;
// The length of a PMAS text as a rewrite keeps it: later characters are dropped.
inline constexpr int kPatientTextLength = 214;
// ... and in the DATES text, which a rewrite keeps to its first 130 characters.
inline constexpr int kDatesMarkPosition = 122;
inline constexpr int kDatesTextLength = 130;

// The value index (1-based) of the link in a transaction record.
inline constexpr int kTransactionLinkValue = 6;
inline constexpr int kTransaction2LinkValue = 8;

// The two transaction files, by the file a link's selector names (0: the
// first, 1: the second): the old file, the new one that takes its name, the
// layout the copy reads and writes, the link's value and the PMAS header
// value of the file's next free record. Every other table of the two files
// (the journal's, the totals', the named layouts) is indexed as this one.
struct TransactionFile {
  char selector;  // the one a new link to the file carries
  DataFile old_file, new_file;
  const char* copy_layout;
  int link_value;
  int next_record_value;
  constexpr std::size_t link_index() const { return static_cast<std::size_t>(link_value - 1); }
  std::size_t next_record_index() const { return static_cast<std::size_t>(next_record_value - 1); }
};
inline constexpr TransactionFile kTransactionFiles[2] = {
    {selector_of_file(0), kTransactions, kNewTransactions, kTransactionLayout,
     kTransactionLinkValue, kNextTransactionValue},
    {selector_of_file(1), kTransactions2, kNewTransactions2, kTransaction2Layout,
     kTransaction2LinkValue, kNextTransaction2Value},
};
inline constexpr const TransactionFile& transaction_file(int file) {
  return kTransactionFiles[file == 0 ? 0 : 1];
}

// ---------------------------------------------------------------------------
// Named positions of the record texts
// ---------------------------------------------------------------------------
// The characters of a patient's PMAS text and of a DATES text that the run
// reads and rewrites, in the order they lie; every character between and
// after them is carried unchanged.

struct TextField {
  std::string_view name;
  int position;  // of the first character, 1-based
  int length;
};

inline constexpr TextField kPatientTextFields[] = {
    {"mark_mode", kMarkModePosition, 1},
    {"head_link", kHeadLinkPosition, kLinkLength},
    {"tail_link", kTailLinkPosition, kLinkLength},
    {"master_mark", kMasterMarkPosition, kLinkLength},
};
inline constexpr TextField kDatesTextFields[] = {
    {"dates_mark", kDatesMarkPosition, kLinkLength},
};

// Each field begins after the one before it has ended.
template <std::size_t N>
constexpr bool in_text_order(const TextField (&fields)[N]) {
  int next_free = 1;
  for (const TextField& field : fields) {
    if (field.position < next_free || field.length < 1) return false;
    next_free = field.position + field.length;
  }
  return true;
}
static_assert(in_text_order(kPatientTextFields) && in_text_order(kDatesTextFields));

}  // namespace krz::catalogue
