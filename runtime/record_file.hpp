// A file of fixed-length records open on a channel: typed values in slots
// (record_slot.hpp), read and written through a block cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/block_cache.hpp"
#include "runtime/channel_file.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

class RecordFile : public ChannelFile {
 public:
  // How a read or a write takes a record: one that holds exactly the
  // letters' values takes them from their places at once, or every record
  // is decoded value by value. Both give the same values, errors and bytes;
  // the tests compare them.
  enum class SlotAccess { kExactRecordsAtOnce, kDecodedAlways };

  // "FO" when the file cannot be opened or its size is not a whole number of
  // records.
  RecordFile(std::string path, int record_length, int channel, FileHandle::Mode mode,
             std::size_t cache_block_count = BlockCache::kDefaultBlockCount,
             SlotAccess access = SlotAccess::kExactRecordsAtOnce);

  // The n-th read on the channel reads record n; EndOfData past the last.
  void read(std::string_view descriptor, std::initializer_list<InValue> targets) override;
  void read_record(std::int32_t record, std::string_view descriptor,
                   std::initializer_list<InValue> targets) override;
  // The n-th write on the channel writes record n.
  void write(std::string_view descriptor, std::initializer_list<OutValue> values) override;
  // Replaces the record's first values by those given and keeps the values
  // that stood after them; a record past the end extends the file with empty
  // slots. "RL" when the values do not fit, and then nothing is written.
  void write_record(std::int32_t record, std::string_view descriptor,
                    std::initializer_list<OutValue> values) override;
  void flush() override;
  void release_buffer() override { cache_.release_memory(); }
  void sync() override;
  void set_before_write_out(std::function<void()> hook) override {
    cache_.set_before_write_out(std::move(hook));
  }
  std::span<const std::uint8_t> peek_record(std::int32_t record) override;
  std::int64_t peek_records(std::int32_t record, std::span<const std::uint8_t>& slots) override;
  std::span<std::uint8_t> change_record(std::int32_t record) override;
  std::span<std::uint8_t> append_record(std::size_t size) override;
  bool put_slots(std::int32_t first, std::span<const std::uint8_t> slots) override;
  void close() override;
  void close_replacing(const std::string& target) override;
  std::int64_t record_count() const override;
  const std::string& path() const override { return file_.path(); }
  bool write_failed() const override { return file_.write_failed(); }
  void give_permissions(const FilePermissions& wanted, const std::string& model_name) override {
    file_.give_permissions(wanted, model_name);
  }

 private:
  static std::size_t block_size_for(int record_length);
  std::int64_t offset_of(std::int32_t record) const;
  // Whether a record lies inside the file: it ends within the cache's size,
  // the record count's question without its division.
  bool inside(std::int32_t record) const {
    return record >= 1 &&
           offset_of(record) + static_cast<std::int64_t>(record_length_) <= cache_.size();
  }
  // The block a record lies in, and where in it: a record a block, as PMAS
  // and DATES have, needs no division.
  struct Place {
    std::int64_t block;
    std::size_t at;
  };
  Place place_of(std::int32_t record) const {
    const std::int64_t n = record - 1;
    if (records_per_block_ == 1) return {n, 0};
    const std::int64_t block = n / records_per_block_;
    return {block, static_cast<std::size_t>(n - block * records_per_block_) * record_length_};
  }
  void check_record_number(std::int32_t record, const char* operation) const;
  // Whether the slot decodes to exactly one value of each letter
  // (slot_decodes_to); places_ then says where each lies.
  bool holds_exactly(std::span<const std::uint8_t> slot, std::string_view descriptor);
  void read_exact(std::span<const std::uint8_t> slot, std::initializer_list<InValue> targets);

  FileHandle file_;
  std::size_t record_length_;
  std::int64_t records_per_block_;
  BlockCache cache_;
  // The cache's write-outs when the file was last flushed to disk; none yet
  // after opening (what an earlier run left may still wait in memory).
  std::optional<std::uint64_t> synced_at_write_outs_;
  // The file's size when it was last flushed to disk as a whole: while it
  // keeps that size, a flush of its bytes alone is enough.
  std::optional<std::int64_t> durable_size_;
  std::int32_t next_read_ = 1;
  std::int32_t next_write_ = 1;
  std::vector<SlotValue> values_;       // decoded values of the record in hand
  std::vector<SlotValue> written_;      // values of the record being written
  std::vector<std::uint8_t> new_slot_;  // a slot encoded before it is stored
  SlotAccess access_;
  std::array<ValuePlace, 16> places_;  // of the values of a record that holds them exactly
};

}  // namespace krz
