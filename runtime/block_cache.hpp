// A small write-back cache of fixed-size blocks over one file, so that record
// reads and writes cost a system call per block, not per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "runtime/file_handle.hpp"

namespace krz {

// The cache holds at most block_count blocks of block_size bytes; the least
// recently used one makes room, written out first when it is dirty. Every
// access lies inside one block. The logical size of the file may run ahead of
// the size on disk: bytes between the two that no block holds are zero (a
// write past the end leaves a hole, which reads as zero bytes).
class BlockCache {
 public:
  static constexpr std::size_t kDefaultBlockBytes = 64 * 1024;
  static constexpr std::size_t kDefaultBlockCount = 4;

  BlockCache(FileHandle& file, std::size_t block_size, std::size_t block_count);
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  std::int64_t size() const { return logical_size_; }
  std::size_t block_size() const { return block_size_; }

  // The bytes at [offset, offset + size), which must lie inside the logical
  // size and inside one block; valid until the next call on the cache.
  std::span<const std::uint8_t> read(std::int64_t offset, std::size_t size);
  // The bytes at [offset, offset + size) for overwriting, marked dirty; the
  // logical size grows to cover them. Must lie inside one block.
  std::span<std::uint8_t> write(std::int64_t offset, std::size_t size);
  // Writes out every dirty block, in file order.
  void flush();
  // Called before any dirty block is written out: what must reach the disk
  // before this file's changes do.
  void set_before_write_out(std::function<void()> hook) { before_write_out_ = std::move(hook); }

 private:
  struct Block {
    std::int64_t index = -1;  // block number in the file, -1 when free
    std::uint64_t last_use = 0;
    bool dirty = false;
    std::unique_ptr<std::uint8_t[]> bytes;
  };
  Block& block_for(std::int64_t offset, std::size_t size);
  Block& free_block();
  void load(Block& block, std::int64_t index);
  void write_out(Block& block);

  FileHandle& file_;
  std::size_t block_size_;
  std::vector<Block> blocks_;
  std::int64_t disk_size_;
  std::int64_t logical_size_;
  std::uint64_t clock_ = 0;
  std::function<void()> before_write_out_;
};

}  // namespace krz
