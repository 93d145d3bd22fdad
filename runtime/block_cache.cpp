// The write-back block cache of one file.
#include "runtime/block_cache.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace krz {

BlockCache::BlockCache(FileHandle& file, std::size_t block_size, std::size_t block_count)
    : file_(file),
      block_size_(block_size),
      block_count_(block_count),
      slot_mask_(std::has_single_bit(block_count) && block_count > 1 ? block_count - 1 : 0),
      index_(block_count, kFree),
      dirty_(block_count, 0) {
  assert(block_size > 0 && block_count > 0);
  disk_size_ = file_.size();
  logical_size_ = disk_size_;
}

std::span<std::uint8_t> BlockCache::write(std::int64_t offset, std::size_t size) {
  assert(offset >= 0);
  const auto block_bytes = static_cast<std::int64_t>(block_size_);
  const std::int64_t index = offset / block_bytes;
  assert(size == 0 || (offset + static_cast<std::int64_t>(size) - 1) / block_bytes == index);
  return write_in_block(index, static_cast<std::size_t>(offset - index * block_bytes), size);
}

void BlockCache::write_through(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  assert(offset >= 0);
  flush();
  const auto block_bytes = static_cast<std::int64_t>(block_size_);
  const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  for (std::size_t slot = 0; slot < block_count_; ++slot) {
    const std::int64_t index = index_[slot];
    if (index != kFree && index * block_bytes < end && (index + 1) * block_bytes > offset) {
      index_[slot] = kFree;
    }
  }
  if (before_write_out_) before_write_out_();
  file_.write_at(offset, bytes.data(), bytes.size());
  ++write_outs_;
  disk_size_ = std::max(disk_size_, end);
  logical_size_ = std::max(logical_size_, end);
}

void BlockCache::release_memory() {
  flush();
  bytes_.reset();
  std::fill(index_.begin(), index_.end(), kFree);
  next_in_order_ = 0;
}

// A file flushed before every write-out of another (a group commit) is
// mostly clean when asked: then there is nothing to look for.
void BlockCache::flush() {
  if (dirty_blocks_ == 0) return;
  const std::size_t first = lowest_dirty_slot_in_order();
  if (first == block_count_) {
    flush_sorted();
    return;
  }
  for (std::size_t k = 0; k < block_count_; ++k) {
    const std::size_t slot = first + k < block_count_ ? first + k : first + k - block_count_;
    if (dirty_[slot]) write_out_run(slot);
  }
}

// A file written in record order has its dirty blocks in slot order from the
// one holding the lowest block on, round the end of the slots: taken from
// there they are in file order without a sort. They are when, round the
// slots, only one dirty block holds a lower block than the dirty one before
// it; that one is the lowest. Its slot, or block_count_ for any other order.
std::size_t BlockCache::lowest_dirty_slot_in_order() const {
  std::size_t first_dirty = block_count_;
  std::size_t after_descent = block_count_;
  std::size_t descents = 0;
  std::int64_t previous = 0;
  for (std::size_t slot = 0; slot < block_count_; ++slot) {
    if (!dirty_[slot]) continue;
    const std::int64_t index = index_[slot];
    if (first_dirty == block_count_) {
      first_dirty = slot;
    } else if (index < previous) {
      ++descents;
      after_descent = slot;
    }
    previous = index;
  }
  if (descents == 0) return first_dirty;
  const bool wraps_in_order = index_[first_dirty] > previous;
  return descents == 1 && wraps_in_order ? after_descent : block_count_;
}

// Any other order: the dirty slots sorted by their blocks. Two slots never
// hold the same block, so the order is the file's.
void BlockCache::flush_sorted() {
  std::vector<std::size_t> dirty;
  dirty.reserve(dirty_blocks_);
  for (std::size_t slot = 0; slot < block_count_; ++slot) {
    if (dirty_[slot]) dirty.push_back(slot);
  }
  std::sort(dirty.begin(), dirty.end(),
            [this](std::size_t a, std::size_t b) { return index_[a] < index_[b]; });
  for (std::size_t slot : dirty) {
    if (dirty_[slot]) write_out_run(slot);
  }
}

// In file order when the miss is the block just past the last run loaded,
// or a few blocks past it: a pass that reads only some of the records in
// record order (the cleared patients' PMAS records, read again to be
// written) reads ahead as well. The run stops at the end of the slots, at
// the end of the file on disk, and before a block that is cached already (it
// may hold changes).
std::size_t BlockCache::run_length(std::size_t slot, std::int64_t index) const {
  if (index < next_in_order_ || index > next_in_order_ + kMaxSkippedBlocks) return 1;
  const auto block_bytes = static_cast<std::int64_t>(block_size_);
  const std::int64_t blocks_on_disk = (disk_size_ + block_bytes - 1) / block_bytes;
  const std::size_t most = std::min<std::size_t>(
      {kMaxRunBlocks, block_count_ - slot,
       static_cast<std::size_t>(std::max<std::int64_t>(1, blocks_on_disk - index))});
  std::size_t length = 1;
  while (length < most && index_[slot + length] != index + static_cast<std::int64_t>(length)) {
    ++length;
  }
  return length;
}

void BlockCache::load(std::size_t slot, std::int64_t index) {
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(block_count_ * block_size_);
  const std::size_t length = run_length(slot, index);
  // A block with changes makes room by writing out every change held, in
  // file order: few, long writes, and few waits for the files this one must
  // follow to the disk. A failing write-out leaves the blocks dirty and in
  // place, so nothing buffered is lost before the error reaches the program.
  if (dirty_blocks_ != 0 && std::memchr(dirty_.data() + slot, 1, length) != nullptr) flush();
  const std::int64_t start = index * static_cast<std::int64_t>(block_size_);
  const std::size_t run_bytes = length * block_size_;
  std::size_t got = 0;
  if (start < disk_size_) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(run_bytes, disk_size_ - start));
    got = file_.read_at(start, slot_bytes(slot), want);
  }
  std::memset(slot_bytes(slot) + got, 0, run_bytes - got);
  for (std::size_t k = 0; k < length; ++k) index_[slot + k] = index + static_cast<std::int64_t>(k);
  next_in_order_ = index + static_cast<std::int64_t>(length);
}

std::span<const std::uint8_t> BlockCache::read_after_load(std::size_t slot, std::int64_t index,
                                                          std::size_t at, std::size_t size) {
  load(slot, index);
  return {slot_bytes(slot) + at, size};
}

std::span<const std::uint8_t> BlockCache::read_run(std::int64_t index, std::size_t at) {
  const std::size_t slot = slot_of(index);
  if (index_[slot] != index) load(slot, index);
  const std::size_t most = std::min(kMostBlocksRead, block_count_ - slot);
  std::size_t blocks = 1;
  while (blocks < most && index_[slot + blocks] == index + static_cast<std::int64_t>(blocks)) {
    ++blocks;
  }
  const auto block_bytes = static_cast<std::int64_t>(block_size_);
  const std::int64_t start = index * block_bytes;
  const std::int64_t end =
      std::min(start + static_cast<std::int64_t>(blocks) * block_bytes, logical_size_);
  assert(start + static_cast<std::int64_t>(at) <= end);
  return {slot_bytes(slot) + at, static_cast<std::size_t>(end - start) - at};
}

std::span<std::uint8_t> BlockCache::write_after_load(std::size_t slot, std::int64_t index,
                                                     std::size_t at, std::size_t size) {
  load(slot, index);
  return write_in_block(index, at, size);
}

// Clean blocks between dirty ones go out too: they hold what the disk holds,
// and one long write costs less than many short ones.
void BlockCache::write_out_run(std::size_t slot) {
  const std::size_t most = std::min(kMaxRunBlocks, block_count_ - slot);
  const std::int64_t index = index_[slot];
  std::size_t length = 1;
  for (std::size_t span = 1;
       span < most && index_[slot + span] == index + static_cast<std::int64_t>(span); ++span) {
    if (dirty_[slot + span]) length = span + 1;
  }
  if (before_write_out_) before_write_out_();
  const std::int64_t start = index * static_cast<std::int64_t>(block_size_);
  // Only the part inside the logical size goes to disk, so the file never
  // grows past its last record.
  const std::int64_t end = std::min<std::int64_t>(
      start + static_cast<std::int64_t>(length * block_size_), logical_size_);
  if (end > start) {
    file_.write_at(start, slot_bytes(slot), static_cast<std::size_t>(end - start));
    ++write_outs_;
  }
  disk_size_ = std::max(disk_size_, end);
  const auto first = dirty_.begin() + static_cast<std::ptrdiff_t>(slot);
  const auto last = first + static_cast<std::ptrdiff_t>(length);
  dirty_blocks_ -= static_cast<std::size_t>(std::count(first, last, std::uint8_t{1}));
  std::fill(first, last, 0);
}

}  // namespace krz
