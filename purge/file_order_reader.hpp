// The records of a transaction file read front to back in long runs: the
// old files for the scan and the copy in file order, and the parts of a new
// file that the copy reads back to put in order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "runtime/descriptor.hpp"

namespace krz {

// The memory of a read run, kept by its owner from one reader to the next
// so that a run's pages are taken from the system once, not once a file.
class ReadRunMemory {
 public:
  // At least `bytes`, the earlier bytes not kept; given back before a
  // larger run is taken.
  std::uint8_t* at_least(std::size_t bytes);

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
};

class FileOrderReader {
 public:
  // "IO" naming the file when it cannot be opened. Reads take up to
  // run_bytes (whole records, at least one), no more than the file holds;
  // the run is taken from `memory` where given, which must outlive the
  // reader.
  FileOrderReader(std::string path, std::size_t record_length, std::size_t run_bytes,
                  ReadRunMemory* memory = nullptr);

  // Record `record` (from 1), asked for in increasing order within one pass;
  // a smaller number starts the next pass from there.
  std::span<const std::uint8_t> slot(std::int64_t record) {
    if (!holds(record)) load(record);
    return {run_ + static_cast<std::size_t>(record - first_) * record_length_, record_length_};
  }
  // Whether slot(record) is served from the current run, leaving the slots
  // handed out before it valid.
  bool holds(std::int64_t record) const { return record >= first_ && record < first_ + count_; }
  // slot(record) and the slots after it in the same run, one after another;
  // their count.
  std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes);
  // "IO" naming the file when the close reports a failure.
  void close();

 private:
  void load(std::int64_t record);

  std::string path_;
  std::size_t record_length_;
  Descriptor file_;
  // Not cleared: only the records a read filled are handed out.
  std::size_t run_size_ = 0;
  std::unique_ptr<std::uint8_t[]> own_run_;  // without a ReadRunMemory
  std::uint8_t* run_ = nullptr;
  std::int64_t first_ = 1;  // the record at the start of run_
  std::int64_t count_ = 0;  // whole records in run_
};

}  // namespace krz
