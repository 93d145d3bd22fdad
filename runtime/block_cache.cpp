// The write-back block cache of one file.
#include "runtime/block_cache.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace krz {

BlockCache::BlockCache(FileHandle& file, std::size_t block_size, std::size_t block_count)
    : file_(file), block_size_(block_size), blocks_(block_count) {
  assert(block_size > 0 && block_count > 0);
  disk_size_ = file_.size();
  logical_size_ = disk_size_;
}

std::span<const std::uint8_t> BlockCache::read(std::int64_t offset, std::size_t size) {
  assert(offset >= 0 && offset + static_cast<std::int64_t>(size) <= logical_size_);
  Block& block = block_for(offset, size);
  return {block.bytes.get() + offset % block_size_, size};
}

std::span<std::uint8_t> BlockCache::write(std::int64_t offset, std::size_t size) {
  assert(offset >= 0);
  Block& block = block_for(offset, size);
  block.dirty = true;
  logical_size_ = std::max(logical_size_, offset + static_cast<std::int64_t>(size));
  return {block.bytes.get() + offset % block_size_, size};
}

void BlockCache::flush() {
  std::vector<Block*> dirty;
  for (Block& block : blocks_) {
    if (block.dirty) dirty.push_back(&block);
  }
  std::sort(dirty.begin(), dirty.end(), [](Block* a, Block* b) { return a->index < b->index; });
  for (Block* block : dirty) write_out(*block);
}

BlockCache::Block& BlockCache::block_for(std::int64_t offset, std::size_t size) {
  const std::int64_t index = offset / static_cast<std::int64_t>(block_size_);
  assert(size == 0 ||
         (offset + static_cast<std::int64_t>(size) - 1) / static_cast<std::int64_t>(block_size_) ==
             index);
  (void)size;
  Block* found = nullptr;
  for (Block& block : blocks_) {
    if (block.index == index) found = &block;
  }
  if (found == nullptr) {
    found = &free_block();
    load(*found, index);
  }
  found->last_use = ++clock_;
  return *found;
}

BlockCache::Block& BlockCache::free_block() {
  Block* victim = &blocks_.front();
  for (Block& block : blocks_) {
    if (block.index < 0) return block;
    if (block.last_use < victim->last_use) victim = &block;
  }
  // A failing write-out leaves the victim dirty and in place, so nothing
  // buffered is lost before the error reaches the program.
  if (victim->dirty) write_out(*victim);
  victim->index = -1;
  return *victim;
}

void BlockCache::load(Block& block, std::int64_t index) {
  if (!block.bytes) block.bytes = std::make_unique<std::uint8_t[]>(block_size_);
  const std::int64_t start = index * static_cast<std::int64_t>(block_size_);
  std::size_t got = 0;
  if (start < disk_size_) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(block_size_, disk_size_ - start));
    got = file_.read_at(start, block.bytes.get(), want);
  }
  std::memset(block.bytes.get() + got, 0, block_size_ - got);
  block.index = index;
  block.dirty = false;
}

void BlockCache::write_out(Block& block) {
  if (before_write_out_) before_write_out_();
  const std::int64_t start = block.index * static_cast<std::int64_t>(block_size_);
  // Only the part inside the logical size goes to disk, so the file never
  // grows past its last record.
  const std::int64_t end =
      std::min<std::int64_t>(start + static_cast<std::int64_t>(block_size_), logical_size_);
  if (end > start) file_.write_at(start, block.bytes.get(), static_cast<std::size_t>(end - start));
  disk_size_ = std::max(disk_size_, end);
  block.dirty = false;
}

}  // namespace krz
