// The write-back block cache of one file.
#include "runtime/block_cache.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace krz {

BlockCache::BlockCache(FileHandle& file, std::size_t block_size, std::size_t block_count)
    : file_(file),
      block_size_(block_size),
      block_count_(block_count),
      index_(block_count, kFree),
      dirty_(block_count, 0) {
  assert(block_size > 0 && block_count > 0);
  disk_size_ = file_.size();
  logical_size_ = disk_size_;
}

std::span<std::uint8_t> BlockCache::write(std::int64_t offset, std::size_t size) {
  assert(offset >= 0);
  const std::size_t slot = slot_for(offset, size);
  if (!dirty_[slot]) {
    dirty_[slot] = 1;
    ++dirty_blocks_;
  }
  logical_size_ = std::max(logical_size_, offset + static_cast<std::int64_t>(size));
  return {slot_bytes(slot) + offset % static_cast<std::int64_t>(block_size_), size};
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
  std::vector<std::size_t> dirty;
  dirty.reserve(dirty_blocks_);
  for (std::size_t slot = 0; slot < block_count_; ++slot) {
    if (dirty_[slot]) dirty.push_back(slot);
  }
  in_file_order(dirty);
  for (std::size_t slot : dirty) {
    if (dirty_[slot]) write_out_run(slot);
  }
}

// A file written in record order has its dirty blocks in slot order from the
// one holding the lowest block on, round the end of the slots: turned to
// start there they are in file order without a sort. Two slots never hold
// the same block, so the order is the one a sort would give.
void BlockCache::in_file_order(std::vector<std::size_t>& slots) const {
  const auto by_block = [this](std::size_t a, std::size_t b) { return index_[a] < index_[b]; };
  std::rotate(slots.begin(), std::min_element(slots.begin(), slots.end(), by_block), slots.end());
  if (!std::is_sorted(slots.begin(), slots.end(), by_block)) {
    std::sort(slots.begin(), slots.end(), by_block);
  }
}

std::size_t BlockCache::slot_for(std::int64_t offset, std::size_t size) {
  const auto block_bytes = static_cast<std::int64_t>(block_size_);
  const std::int64_t index = offset / block_bytes;
  assert(size == 0 || (offset + static_cast<std::int64_t>(size) - 1) / block_bytes == index);
  (void)size;
  const auto slot = static_cast<std::size_t>(index % static_cast<std::int64_t>(block_count_));
  if (index_[slot] != index) load(slot, index);
  return slot;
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
  std::size_t length = 1;
  while (length < kMaxRunBlocks && slot + length < block_count_ &&
         index + static_cast<std::int64_t>(length) < blocks_on_disk &&
         index_[slot + length] != index + static_cast<std::int64_t>(length)) {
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
  for (std::size_t k = 0; k < length; ++k) {
    if (dirty_[slot + k]) {
      flush();
      break;
    }
  }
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

// Clean blocks between dirty ones go out too: they hold what the disk holds,
// and one long write costs less than many short ones.
void BlockCache::write_out_run(std::size_t slot) {
  std::size_t length = 1;
  std::size_t span = 1;
  while (span < kMaxRunBlocks && slot + span < block_count_ &&
         index_[slot + span] == index_[slot] + static_cast<std::int64_t>(span)) {
    if (dirty_[slot + span]) length = span + 1;
    ++span;
  }
  if (before_write_out_) before_write_out_();
  const std::int64_t start = index_[slot] * static_cast<std::int64_t>(block_size_);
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
