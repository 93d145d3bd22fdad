// The retained records of an old transaction file written into its new file
// under the numbers the chains gave them, both files taken in file order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_table.hpp"
#include "purge/file_order_reader.hpp"
#include "purge/statements_only.hpp"
#include "runtime/channels.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

// The sizes that decide how the copy goes about it; small ones in tests make
// a small station cross every boundary a large one does.
struct FileOrderCopySizes {
  // Of the new file, assembled at once; 0: what the successor table leaves
  // of the copy's memory (window_for_table).
  std::size_t window_bytes = 0;
  std::size_t run_bytes = 256u << 10;  // of the old file, read at once
};

// The window the copy's memory allows beside a successor table of
// table_bytes: each window costs one more pass over the old file, and the
// table and the window are the run's largest holdings. Never below 3 MiB.
std::size_t window_for_table(std::size_t table_bytes);

class FileOrderCopy {
 public:
  // A record that does not hold exactly its file's layout, to be encoded
  // into `into` from its values (the copy's other way).
  using CopyAsValues =
      std::function<void(int file, std::int32_t record, std::span<std::uint8_t> into)>;
  // While one stands, every record goes the general way (pending, then
  // copy_record), which the tight loop for plain records is compared with.
  using GeneralWayOnly = StatementsOnlySwitch<FileOrderCopy>;

  FileOrderCopy(const ChainTable& table, Channels& channels, FileOrderCopySizes sizes)
      : table_(table), channels_(channels), sizes_(sizes) {}

  // Every record of `file` the numbering reached, numbers 1 to `numbers`,
  // from the old file at old_path into the new file at new_path, open on
  // new_channel. One pass over the old file puts each window's records into
  // the window's part of the new file, in the old file's order; each window
  // is then read back, put in order and written with one write.
  void copy(int file, const std::string& old_path, const std::string& new_path, int new_channel,
            std::int32_t numbers, const CopyAsValues& as_values);

  // The link as the copy writes it: the successor's selector as read and its
  // new number, or "END".
  std::string new_link(std::string_view old_link) const;

  // The CRC-32C of the new file of `file` as copy() wrote it (0: nothing
  // written, as of an empty file).
  std::uint32_t written_checksum(int file) const { return written_checksums_[file == 0 ? 0 : 1]; }

 private:
  struct Pending {
    std::span<const std::uint8_t> slot;
    std::int32_t record, number;
    ValuePlace link;              // where exact
    ChainTable::Index successor;  // the record the link names, where exact
    bool exact;
    // Found by the tight loop: exact, its link the end of the chain or a
    // selector and six digits naming a record of the files.
    bool plain;
  };

  // A window's records as the first pass gathers them, and where in the
  // new file the next of them go.
  struct Bucket {
    std::span<std::uint8_t> bytes;
    std::size_t held = 0;
    std::int32_t next_number = 1;
    // Where the numbers of the records it holds go, where they are kept.
    std::int32_t* numbers = nullptr;
  };

  template <int File>
  void copy_windows(const std::string& old_path, const std::string& new_path, std::int32_t numbers,
                    std::int32_t windows, std::size_t records_held);
  template <int File>
  void distribute(FileOrderReader& reader, std::int32_t numbers, std::int32_t windows,
                  std::size_t bucket_records);
  void take_memory(std::size_t buffer_bytes, std::size_t part_numbers);
  void write_bucket(Bucket& bucket);
  template <int File>
  void place_window(FileOrderReader& written, std::int32_t first, std::int32_t last);
  template <int File>
  void place_found_in_table(FileOrderReader& written, std::int32_t first, std::int32_t last,
                            std::span<std::uint8_t> window) const;
  static void fill_plain(std::span<const std::uint8_t> slot, std::int32_t number,
                         ChainTable::Index successor, Pending& copy);
  template <int File>
  [[gnu::always_inline]] inline void plain_pending(std::span<const std::uint8_t> slot,
                                                   std::int32_t record, std::int32_t number,
                                                   Pending& copy);
  // The records of a stretch of the table numbered within a range, with
  // their numbers.
  static constexpr std::size_t kScanned = 256;
  struct NumberedRecords {
    // Four more records than scanned: a four's are stored whole, numbered
    // or not.
    std::array<std::int32_t, kScanned + 3> records;
    std::array<std::int32_t, kScanned> numbers;
  };
  std::size_t find_numbered(ChainTable::Index first_index, std::int32_t from, std::int32_t records,
                            std::int32_t first, std::int32_t last, NumberedRecords& found) const;
  Pending pending(std::span<const std::uint8_t> slot, std::int32_t record, std::int32_t number);
  template <int File>
  void copy_pending();
  template <int File>
  void copy_plain(const Pending& copy, std::uint8_t* into) const;
  void copy_record(const Pending& copy, std::span<std::uint8_t> into);
  void write_numbered_link(char selector, ChainTable::Index successor,
                           std::span<std::uint8_t> into) const;
  std::int32_t successor_number(std::string_view old_link) const;

  // Records of one read run whose successors' entries are being fetched.
  static constexpr std::size_t kPendingCopies = 32;

  const ChainTable& table_;
  Channels& channels_;
  FileOrderCopySizes sizes_;
  // The file being copied, its record length and how its odd records go.
  int file_ = 0;
  std::size_t length_ = 0;
  const CopyAsValues* as_values_ = nullptr;
  int new_channel_ = 0;
  std::int32_t window_ = 1;  // records
  // The windows' buckets in the first pass, the window in the second; not
  // cleared, as every byte written out of it is a record's copied there
  // first (invariant 1: each number of a window is given to one record).
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffer_capacity_ = 0;
  // Where the copy's memory leaves room for a number a record: the new
  // number of the record the first pass put at each place of the windows'
  // parts, so that the second pass puts a part in order without looking
  // through the table again. Empty: the second pass finds the numbers in
  // the table, the general way.
  std::unique_ptr<std::int32_t[]> part_numbers_;
  std::size_t part_numbers_capacity_ = 0;
  std::int32_t* numbers_in_parts_ = nullptr;
  std::vector<Bucket> buckets_;
  ReadRunMemory run_memory_;  // the old files' and the parts' read runs
  std::array<std::uint32_t, 2> written_checksums_ = {0, 0};
  std::array<Pending, kPendingCopies> pending_;
  std::size_t pending_count_ = 0;
  std::array<ValuePlace, catalogue::kMostTransactionValues> slot_places_;
};

}  // namespace krz
