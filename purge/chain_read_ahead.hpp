// The retained chains read ahead of the first pass, on a second thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "runtime/block_source.hpp"

namespace krz {

// A patient's chain lies anywhere in the old transaction files, so the first
// pass reads each of its records with a system call of its own. This thread
// walks the same chains a little ahead of the pass, patient by patient, and
// keeps the records it read in a ring; the pass takes a record from the ring
// instead of reading it when it is there. The walk decides where a chain
// starts the way the pass does, from the patient's PMAS and DATES records
// as they stand on disk.
//
// It only reads. What it hands over is the bytes of a record of TRANSREC or
// TRANSRC2, which nothing writes during the first pass, under the record's
// file offset, and only to the pass's reads for the same patient; so a record
// taken from the ring is the record the pass would have read. A walk that
// meets anything it does not expect (a damaged link, a short read) gives up
// that chain: the pass then reads for itself, and reports what it finds.
class ChainReadAhead {
 public:
  struct Station {
    std::string patients;       // PMAS
    std::string dates;          // DATES
    std::string transactions;   // TRANSREC
    std::string transactions2;  // TRANSRC2
    std::int32_t last_patient;  // the last PMAS record in use
  };

  // Starts the thread; when a file cannot be opened there is no thread and
  // nothing is ever at hand.
  explicit ChainReadAhead(const Station& station);
  ChainReadAhead(const ChainReadAhead&) = delete;
  ChainReadAhead& operator=(const ChainReadAhead&) = delete;
  // Stops the thread and waits for it.
  ~ChainReadAhead();

  // The source for the channel of TRANSREC (file 0) or TRANSRC2 (file 1).
  BlockSource& source(int file) { return *sources_[file]; }
  // The PMAS record the pass is on: what was read for earlier patients is
  // dropped as the pass asks for records.
  void begin_patient(std::int32_t patient) { patient_ = patient; }

  struct Files;  // the station's files, open for reading

 private:
  static constexpr std::size_t kRingRecords = 4096;
  static constexpr std::size_t kLargestRecord = 112;

  struct Entry {
    std::int32_t patient;
    std::uint8_t file;
    std::uint16_t size;
    std::int64_t offset;
    std::array<std::uint8_t, kLargestRecord> bytes;
  };

  class FileSource final : public BlockSource {
   public:
    FileSource(ChainReadAhead& owner, int file) : owner_(owner), file_(file) {}
    bool fill(std::int64_t offset, std::span<std::uint8_t> into) override {
      return owner_.take(file_, offset, into);
    }

   private:
    ChainReadAhead& owner_;
    int file_;
  };

  // --- the pass's side ---
  bool take(int file, std::int64_t offset, std::span<std::uint8_t> into);
  void release_entry();

  // --- the thread's side ---
  void walk_patients(std::int32_t last_patient);
  void walk_chain(std::int32_t patient, std::string link);
  // The next free entry, waiting while the ring is full; null once stopped.
  Entry* claim_entry();
  void publish_entry();

  std::unique_ptr<Files> files_;
  std::array<std::unique_ptr<FileSource>, 2> sources_;
  std::unique_ptr<std::array<Entry, kRingRecords>> ring_;
  std::atomic<std::uint64_t> published_{0};  // entries written by the thread
  std::atomic<std::uint64_t> released_{0};   // entries the pass is done with
  std::uint64_t taken_ = 0;                  // the pass's copy of released_
  std::int32_t patient_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> thread_waits_{false};
  std::mutex mutex_;
  std::condition_variable ring_has_room_;
  std::thread thread_;
};

}  // namespace krz
