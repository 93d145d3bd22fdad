// The scan of the transaction files into the successor table.
#include "datafiles/transaction_scan.hpp"

#include <cassert>
#include <span>
#include <string_view>

#include "datafiles/catalogue.hpp"
#include "runtime/checksum.hpp"
#include "runtime/exact_slot.hpp"
#include "runtime/values_io.hpp"

namespace krz {
namespace {

// Reads both transaction files front to back and enters each record's link in the shared successor
// table, while taking a CRC-32C of each file's bytes. Slots are handled in batches as the source
// hands them out. A slot that holds exactly its layout's values gives its link straight from the
// raw bytes, and any other goes through the decoder, which also judges whether the copy can read
// it. The table must be sized for both files before the first link is set. The free functions
// below it hold the rules on links and copy faults.
class TransactionScan {
 public:
  explicit TransactionScan(ScanWay way) : way_(way) {}

  std::array<std::uint32_t, 2> run(RecordSource& first, RecordSource& second, ChainTable& table) {
    table.reset(first.record_count(), second.record_count());
    if (way_ == ScanWay::kDecodingEach) {
      // The braces evaluate left to right, so the first file is scanned in full before the second,
      // and the checksums stand in file order.
      return {scan_file<catalogue::kTransactionLayout, ScanWay::kDecodingEach>(first, 0, table),
              scan_file<catalogue::kTransaction2Layout, ScanWay::kDecodingEach>(second, 1, table)};
    }
    return {scan_file<catalogue::kTransactionLayout, ScanWay::kInPlace>(first, 0, table),
            scan_file<catalogue::kTransaction2Layout, ScanWay::kInPlace>(second, 1, table)};
  }

 private:
  // The transaction file whose records a copy layout reads.
  template <const char* const& Layout>
  static constexpr int file_of_layout() {
    return std::string_view(Layout) == catalogue::kTransactionLayout ? 0 : 1;
  }

  // One file, front to back; its CRC-32C. The records at hand together are
  // checksummed at once, then scanned: most hold exactly their layout's
  // values, and their link is taken from its place in a loop made for the
  // file's layout; any other is decoded.

  template <const char* const& Layout, ScanWay Way>
  std::uint32_t scan_file(RecordSource& source, int file, ChainTable& table) {
    assert(std::string_view(Layout) == catalogue::transaction_file(file).copy_layout);
    constexpr std::size_t kLength = static_cast<std::size_t>(
        catalogue::transaction_file(file_of_layout<Layout>()).old_file.record_length);
    std::uint32_t crc = 0;
    for (std::int64_t record = 1; record <= source.record_count();) {
      std::span<const std::uint8_t> bytes;
      // The count must be at least one, as it divides the batch's size below and moves the loop
      // on: a batch of 4 from record 1 continues at record 5.
      const std::int64_t count = source.slots_from(record, bytes);
      const std::size_t length = bytes.size() / static_cast<std::size_t>(count);
      // Passing the previous value back in makes the result that of the whole file, however it is
      // split into batches, broken records included.
      crc = crc32c(crc, bytes);
      // Looked up once per batch; scan_slots then only counts up, relying on a file's records
      // having consecutive places in the table.
      const ChainTable::Index index = table.index_of({file, record});
      // The file's records are of its record length: the check then knows
      // the slot's end when the program is built.
      if (length == kLength) {
        scan_slots<Layout, Way>(table, file, index, bytes.data(), count,
                                exact_slot::FixedLength<kLength>{});
      } else {
        scan_slots<Layout, Way>(table, file, index, bytes.data(), count, length);
      }
      record += count;
    }
    return crc;
  }

  // count slots of the given length from at, the first of them at index.
  template <const char* const& Layout, ScanWay Way, typename Length>
  void scan_slots(ChainTable& table, int file, ChainTable::Index index, const std::uint8_t* at,
                  std::int64_t count, Length length) {
    constexpr int kFile = file_of_layout<Layout>();
    constexpr std::size_t kLinkIndex = catalogue::transaction_file(kFile).link_index();
    for (std::int64_t i = 0; i < count; ++i, ++index, at += std::size_t{length}) {
      ValuePlace link;
      // Way is fixed at compile time, so with kDecodingEach the check is skipped and every slot is
      // decoded.
      if (Way == ScanWay::kInPlace &&
          exact_slot::holds_layout<Layout>(at, length, exact_slot::OnePlace<kLinkIndex>{&link})) {
        table.set_link(index, {reinterpret_cast<const char*>(at) + link.offset, link.size});
      } else {
        scan_decoded(table, file, index, {at, std::size_t{length}});
      }
    }
  }

  void scan_decoded(ChainTable& table, int file, ChainTable::Index index,
                    std::span<const std::uint8_t> slot) {
    const SlotValue* link = nullptr;
    // The link is looked up only once decoding has succeeded; a slot that decodes but has no
    // string in the link's place counts as broken too.
    if (decode_slot(slot, values_) || !(link = link_value_in(values_, file))) {
      table.set_broken(index);
      return;
    }
    if (way_ == ScanWay::kInPlace) {
      table.set_link(index, link->text);
    } else {
      table.set_link_as_read(index, link->text);
    }
    // A readable link is entered even when the copy cannot read the record, which is marked in
    // addition.
    if (copy_fault(values_, catalogue::transaction_file(file).copy_layout, slot.size())) {
      table.set_uncopyable(index);
    }
  }

  ScanWay way_;
  // Reused from slot to slot; the link pointer in scan_decoded points into it and holds only until
  // the next decode.
  std::vector<SlotValue> values_;
};

}  // namespace

std::array<std::uint32_t, 2> scan_transaction_files(RecordSource& first, RecordSource& second,
                                                    ChainTable& table, ScanWay way) {
  return TransactionScan(way).run(first, second, table);
}

// Null when there are too few values or the one in the link's place is not a string; otherwise a
// pointer into the caller's vector.
const SlotValue* link_value_in(const std::vector<SlotValue>& values, int file) {
  const std::size_t index = catalogue::transaction_file(file).link_index();
  if (values.size() <= index || values[index].kind != SlotValue::Kind::kString) return nullptr;
  return &values[index];
}

CopyFault copy_fault(const std::vector<SlotValue>& values, std::string_view layout,
                     std::size_t record_length) {
  CopyFault fault;
  // Only too few values is a fault here; those beyond the layout are neither checked nor counted
  // in the size.
  if (values.size() < layout.size()) {
    fault.kind = CopyFault::Kind::kTooFewValues;
    fault.values = values.size();
    return fault;
  }
  std::size_t size = 0;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (const char* what = read_mismatch(layout[i], values[i])) {
      fault.kind = CopyFault::Kind::kValueMismatch;
      // Counted from 1, so a mismatch at i = 0 is reported as value 1; the first mismatch ends the
      // check.
      fault.value = i + 1;
      fault.mismatch = what;
      return fault;
    }
    size += slot_layout::kTagSize + (layout[i] == 's'
                                         ? slot_layout::kStringLengthSize + values[i].text.size()
                                     : layout[i] == 'i' ? slot_layout::kIntegerSize
                                                        : slot_layout::kDecimalSize);
  }
  // A record that fills its length exactly still fits.
  if (size > record_length) {
    fault.kind = CopyFault::Kind::kTooLong;
    fault.size = size;
  }
  return fault;
}

}  // namespace krz
