// The scan of a station's transaction files: TRANSREC and TRANSRC2 read once
// each, front to back, every record's link into the successor table and each
// file checksummed as read; and what keeps a record from being taken as the
// scan and the copy take it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/record_source.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

// How the scan takes a record: one that holds exactly its copy layout from
// its place, in a loop made for the file's layout (the purge and krzdata);
// or every record decoded and its link read as a link first, the definition
// the loop is compared with.
enum class ScanWay { kInPlace, kDecodingEach };

// Fills table with the links of TRANSREC (first) and TRANSRC2 (second): a
// record that holds exactly its copy layout gives its link from its place,
// any other is decoded; one without a link is broken, one the copy cannot
// carry is uncopyable. The CRC-32C of each file as read.
std::array<std::uint32_t, 2> scan_transaction_files(RecordSource& first, RecordSource& second,
                                                    ChainTable& table,
                                                    ScanWay way = ScanWay::kInPlace);

// The link a decoded record of file holds: its link value when that is a
// text; none when the record has too few values or that value is no text.
const SlotValue* link_value_in(const std::vector<SlotValue>& values, int file);

// Why the chain copy cannot carry a decoded record's values into the new
// file: too few values, one the layout's letter cannot take, or values that
// grow past the record once converted.
struct CopyFault {
  enum class Kind { kNone, kTooFewValues, kValueMismatch, kTooLong };
  Kind kind = Kind::kNone;
  std::size_t values = 0;          // kTooFewValues: how many the record holds
  std::size_t value = 0;           // kValueMismatch: which (1-based)
  const char* mismatch = nullptr;  // kValueMismatch: what the letter cannot take
  std::size_t size = 0;            // kTooLong: the bytes the values take once read
  explicit operator bool() const { return kind != Kind::kNone; }
};
CopyFault copy_fault(const std::vector<SlotValue>& values, std::string_view layout,
                     std::size_t record_length);

}  // namespace krz
