// A small write-back cache of fixed-size blocks over one file, so that record
// reads and writes cost a system call per run of blocks, not per record.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "runtime/file_handle.hpp"

namespace krz {

// The cache holds block_count slots of block_size bytes. Block n lives only in
// slot n mod block_count, so finding a block costs one comparison, and blocks
// that follow one another in the file lie side by side in memory: a run of
// them is read, or written out, with one system call. A channel read in file
// order (or skipping a few blocks at a time) therefore reads ahead by runs;
// a channel read at random record numbers (a patient's chain through the
// transaction files) reads one small block per miss, never more than it
// needs. The logical size of the file may run ahead
// of the size on disk: bytes between the two that no block holds are zero (a
// write past the end leaves a hole, which reads as zero bytes). The slots'
// memory is taken at the first access, so an unused channel costs nothing.
class BlockCache {
 public:
  static constexpr std::size_t kDefaultBlockBytes = 128;
  // A pass reads PMAS, DATES and ACCOUNTS side by side: with at most a
  // quarter of a megabyte of slots each, all three stay within the processor
  // core's own cache, where each read's copy lands and its records are
  // decoded.
  static constexpr std::size_t kDefaultBlockCount = 1024;
  // The most blocks read ahead, or written out, by one system call.
  static constexpr std::size_t kMaxRunBlocks = 512;
  // The most blocks a read in file order may skip and still read ahead.
  static constexpr std::int64_t kMaxSkippedBlocks = 32;
  // The most blocks read_run hands out at once: the blocks after the first
  // are looked up one by one, and a reader may want only a few of them.
  static constexpr std::size_t kMostBlocksRead = 64;

  BlockCache(FileHandle& file, std::size_t block_size, std::size_t block_count);
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  std::int64_t size() const { return logical_size_; }
  // The size the written-out blocks have given the file.
  std::int64_t disk_size() const { return disk_size_; }
  std::size_t block_size() const { return block_size_; }

  // The bytes at [offset, offset + size), which must lie inside the logical
  // size and inside one block; valid until the next call on the cache.
  // Inline: every record's read asks it, and nearly every one finds its
  // block held already.
  std::span<const std::uint8_t> read(std::int64_t offset, std::size_t size) {
    const auto block_bytes = static_cast<std::int64_t>(block_size_);
    const std::int64_t index = offset / block_bytes;
    return read_in_block(index, static_cast<std::size_t>(offset - index * block_bytes), size);
  }
  // The same for a caller that knows the block and the place in it (a file
  // of records, which lie whole in their blocks): no division.
  std::span<const std::uint8_t> read_in_block(std::int64_t index, std::size_t at,
                                              std::size_t size) {
    assert(index >= 0 && at + size <= block_size_);
    assert(index * static_cast<std::int64_t>(block_size_) + static_cast<std::int64_t>(at + size) <=
           logical_size_);
    const std::size_t slot = slot_of(index);
    if (index_[slot] != index) return read_after_load(slot, index, at, size);
    return {slot_bytes(slot) + at, size};
  }
  // The bytes from at in block index (loaded when not held) to the end of
  // the blocks held after it in the file's order (at most kMostBlocksRead),
  // within the logical size: a reader in file order takes a run of records
  // at once. Valid until the next call on the cache.
  std::span<const std::uint8_t> read_run(std::int64_t index, std::size_t at);
  // The bytes at [at, at + size) of block index for overwriting, marked
  // dirty; the logical size grows to cover them. Inline, as read_in_block.
  std::span<std::uint8_t> write_in_block(std::int64_t index, std::size_t at, std::size_t size) {
    assert(index >= 0 && at + size <= block_size_);
    const std::size_t slot = slot_of(index);
    if (index_[slot] != index) return write_after_load(slot, index, at, size);
    if (!dirty_[slot]) {
      dirty_[slot] = 1;
      ++dirty_blocks_;
    }
    const std::int64_t end =
        index * static_cast<std::int64_t>(block_size_) + static_cast<std::int64_t>(at + size);
    if (end > logical_size_) logical_size_ = end;
    return {slot_bytes(slot) + at, size};
  }
  // The bytes at [offset, offset + size) for overwriting, marked dirty; the
  // logical size grows to cover them. Must lie inside one block.
  std::span<std::uint8_t> write(std::int64_t offset, std::size_t size);
  // Writes the bytes to the file at offset at once, past the slots: for a
  // caller that assembles long runs itself. What the cache holds is written
  // out first, in its order, and the blocks the bytes cover are dropped.
  void write_through(std::int64_t offset, std::span<const std::uint8_t> bytes);
  // Writes out every dirty block, in file order.
  void flush();
  // Writes out every dirty block and gives the slots' memory back; the next
  // access takes it again.
  void release_memory();
  // How many writes the cache has made to its file: a caller that flushed
  // the file to disk at one count needs no flush while it stays the same.
  std::uint64_t write_outs() const { return write_outs_; }
  // Called before any dirty block is written out: what must reach the disk
  // before this file's changes do.
  void set_before_write_out(std::function<void()> hook) { before_write_out_ = std::move(hook); }

 private:
  static constexpr std::int64_t kFree = -1;

  std::size_t lowest_dirty_slot_in_order() const;
  void flush_sorted();
  // The slot block index lives in: a mask where the slots are a power of
  // two (the cache's own number, and the tests' two), no division.
  std::size_t slot_of(std::int64_t index) const {
    const auto block = static_cast<std::size_t>(index);
    return slot_mask_ != 0 ? block & slot_mask_ : block % block_count_;
  }
  std::uint8_t* slot_bytes(std::size_t slot) { return bytes_.get() + slot * block_size_; }
  // Loads block index into its slot, with the blocks after it when the
  // channel is being read in file order.
  void load(std::size_t slot, std::int64_t index);
  // read_in_block and write_in_block for a block not held: apart, so that
  // the held block's way keeps to a few registers.
  std::span<const std::uint8_t> read_after_load(std::size_t slot, std::int64_t index,
                                                std::size_t at, std::size_t size);
  std::span<std::uint8_t> write_after_load(std::size_t slot, std::int64_t index, std::size_t at,
                                           std::size_t size);
  std::size_t run_length(std::size_t slot, std::int64_t index) const;
  // Writes out the dirty block in slot together with the dirty blocks that
  // follow it in the file and in the slots, as one write.
  void write_out_run(std::size_t slot);

  FileHandle& file_;
  std::size_t block_size_;
  std::size_t block_count_;
  std::size_t slot_mask_;            // block_count_ - 1 for a power of two, else 0
  std::vector<std::int64_t> index_;  // block number held by each slot, kFree when none
  std::vector<std::uint8_t> dirty_;  // per slot
  std::size_t dirty_blocks_ = 0;     // slots whose dirty_ is set
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int64_t disk_size_;
  std::int64_t logical_size_;
  std::int64_t next_in_order_ = 0;  // the block a read in file order misses next
  std::uint64_t write_outs_ = 0;
  std::function<void()> before_write_out_;
};

}  // namespace krz
