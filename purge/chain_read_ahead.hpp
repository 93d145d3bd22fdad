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
#include <vector>

#include "datafiles/catalogue.hpp"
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
  // dropped as the pass asks for records, and a thread that has fallen
  // behind the pass goes on with the patients still ahead of it.
  void begin_patient(std::int32_t patient) {
    patient_ = patient;
    pass_patient_.store(patient, std::memory_order_relaxed);
  }

 private:
  struct Files;  // the station's files, open for reading
  static constexpr std::size_t kRingRecords = 4096;
  static constexpr std::size_t kLargestRecord = catalogue::kLongestTransactionRecord;
  static constexpr std::int32_t kLeadAfterFallingBehind = 16;

  struct Entry {
    std::int32_t patient;
    std::uint8_t file;
    std::uint16_t size;
    std::int64_t offset;
    std::array<std::uint8_t, kLargestRecord> bytes;
  };

  // One thread and its ring: the patients whose number leaves the lane's
  // index when divided by the number of lanes. A record costs the thread a
  // system call and the pass a copy; with processors to spare, two lanes
  // keep ahead of a pass that the operating system delays less than them.
  struct Lane {
    std::array<Entry, kRingRecords> ring;
    // Each side writes its own cache line only.
    alignas(64) std::atomic<std::uint64_t> published{0};  // entries written by the thread
    std::atomic<bool> thread_waits{false};
    alignas(64) std::atomic<std::uint64_t> released{0};  // entries the pass is done with
    std::uint64_t taken = 0;                             // the pass's copy of released
    std::mutex mutex;
    std::condition_variable has_room;
    std::thread thread;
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
  void release_entry(Lane& lane);

  // --- the threads' side ---
  void walk_patients(Lane& lane, std::int32_t first_patient, std::int32_t last_patient);
  void walk_chain(Lane& lane, std::int32_t patient, std::string link);
  // The next free entry, waiting while the ring is full; null once stopped.
  Entry* claim_entry(Lane& lane);
  void publish_entry(Lane& lane);

  std::unique_ptr<Files> files_;
  std::array<std::unique_ptr<FileSource>, 2> sources_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::int32_t patient_ = 0;                               // the pass's own copy
  alignas(64) std::atomic<std::int32_t> pass_patient_{0};  // read by the threads
  std::atomic<bool> stop_{false};
};

}  // namespace krz
