// The retained chains read ahead of the first pass.
#include "purge/chain_read_ahead.hpp"

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/record_slot.hpp"

namespace krz {
namespace {

using catalogue::kDates, catalogue::kPatients, catalogue::kTransactions, catalogue::kTransactions2;

// A file open for reading only, closed with its owner. Its reads bypass the
// run-time library: nothing read here reaches the run unchecked against
// the record it stands for.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : file_(Descriptor::open(path, O_RDONLY | O_CLOEXEC)) {}

  bool is_open() const { return file_.is_open(); }
  std::int64_t size() const { return std::max<std::int64_t>(file_.size(), 0); }
  // Whether all of into was read from offset.
  bool read_at(std::int64_t offset, std::span<std::uint8_t> into) const {
    return file_.read_at(offset, into.data(), into.size()) ==
           static_cast<std::int64_t>(into.size());
  }

 private:
  Descriptor file_;
};

// Records of a file read in record order, many at a time.
class RecordsInOrder {
 public:
  static constexpr std::int32_t kRecordsPerRead = 256;

  RecordsInOrder(const ReadOnlyFile& file, int record_length)
      : file_(file), length_(static_cast<std::size_t>(record_length)) {}

  // The slot of record n (1-based); empty when it cannot be read.
  std::span<const std::uint8_t> record(std::int32_t n) {
    if (n < first_ || n >= first_ + count_) fill_from(n);
    if (n < first_ || n >= first_ + count_) return {};
    return {buffer_.data() + static_cast<std::size_t>(n - first_) * length_, length_};
  }

 private:
  void fill_from(std::int32_t n) {
    first_ = n;
    count_ = 0;
    if (n < 1) return;
    const std::int64_t offset =
        static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(length_);
    const std::int64_t available = (file_.size() - offset) / static_cast<std::int64_t>(length_);
    const auto records =
        static_cast<std::int32_t>(std::min<std::int64_t>(available, kRecordsPerRead));
    if (records <= 0) return;
    buffer_.resize(static_cast<std::size_t>(records) * length_);
    if (file_.read_at(offset, buffer_)) count_ = records;
  }

  const ReadOnlyFile& file_;
  std::size_t length_;
  std::vector<std::uint8_t> buffer_;
  std::int32_t first_ = 0;
  std::int32_t count_ = 0;
};

// The first value of a slot when it is a string.
std::optional<std::string_view> first_text(std::span<const std::uint8_t> slot,
                                           std::vector<SlotValue>& values) {
  if (slot.empty() || decode_slot(slot, values) || values.empty() ||
      values[0].kind != SlotValue::Kind::kString) {
    return std::nullopt;
  }
  return values[0].text;
}

// Characters from a 1-based position, as many as there are.
std::string_view field(std::string_view text, int position, int length) {
  const auto start = static_cast<std::size_t>(position - 1);
  if (start >= text.size()) return {};
  return text.substr(start, static_cast<std::size_t>(length));
}

// The processors this process may run on (a container or taskset may allow
// fewer than the machine has).
int usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
  return static_cast<int>(std::thread::hardware_concurrency());
}

struct Link {
  int file;  // 0 TRANSREC, 1 TRANSRC2
  std::int32_t record;
};

// A link as the generator and the pass write it: the selector and six digits.
std::optional<Link> parse_link(std::string_view link) {
  if (link.size() != static_cast<std::size_t>(catalogue::kLinkLength)) return std::nullopt;
  std::int32_t record = 0;
  for (char c : link.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    record = record * 10 + (c - '0');
  }
  if (record == 0) return std::nullopt;
  return Link{link[0] == catalogue::kFirstFileSelector ? 0 : 1, record};
}

}  // namespace

struct ChainReadAhead::Files {
  explicit Files(const Station& station)
      : patients(station.patients),
        dates(station.dates),
        transactions{ReadOnlyFile(station.transactions), ReadOnlyFile(station.transactions2)} {}

  bool all_open() const {
    return patients.is_open() && dates.is_open() && transactions[0].is_open() &&
           transactions[1].is_open();
  }

  ReadOnlyFile patients;
  ReadOnlyFile dates;
  std::array<ReadOnlyFile, 2> transactions;
  std::array<int, 2> record_length{kTransactions.record_length, kTransactions2.record_length};
  std::array<std::int64_t, 2> record_count{0, 0};
};

ChainReadAhead::ChainReadAhead(const Station& station)
    : files_(std::make_unique<Files>(station)),
      sources_{std::make_unique<FileSource>(*this, 0), std::make_unique<FileSource>(*this, 1)} {
  if (!files_->all_open()) return;
  for (int file = 0; file < 2; ++file) {
    files_->record_count[file] = files_->transactions[file].size() / files_->record_length[file];
  }
  // Without the memory or a thread for a lane, the pass reads those
  // patients' records itself.
  try {
    const std::size_t lanes = usable_processors() >= 4 ? 2 : 1;
    for (std::size_t k = 0; k < lanes; ++k) lanes_.push_back(std::make_unique<Lane>());
  } catch (const std::bad_alloc&) {
  }
  for (std::size_t k = 0; k < lanes_.size(); ++k) {
    Lane& lane = *lanes_[k];
    try {
      lane.thread = std::thread([this, &lane, k, last = station.last_patient] {
        try {
          walk_patients(lane, static_cast<std::int32_t>(k), last);
        } catch (...) {
          // Out of memory in a helper only ends its help.
        }
      });
    } catch (const std::system_error&) {
    }
  }
}

ChainReadAhead::~ChainReadAhead() {
  stop_ = true;
  for (auto& lane : lanes_) {
    { std::lock_guard lock(lane->mutex); }
    lane->has_room.notify_one();
  }
  for (auto& lane : lanes_) {
    if (lane->thread.joinable()) lane->thread.join();
  }
}

// ---------------------------------------------------------------------------
// The pass's side
// ---------------------------------------------------------------------------

// Entries of earlier patients, and of this patient before the record asked
// for (the part of a chain before its start, or a walk the pass ended
// sooner), are dropped on the way; entries of later patients stay.
bool ChainReadAhead::take(int file, std::int64_t offset, std::span<std::uint8_t> into) {
  if (lanes_.empty() || patient_ < 0) return false;
  Lane& lane = *lanes_[static_cast<std::size_t>(patient_) % lanes_.size()];
  const std::uint64_t published = lane.published.load(std::memory_order_acquire);
  while (lane.taken < published) {
    const Entry& entry = lane.ring[lane.taken % kRingRecords];
    if (entry.patient > patient_) return false;
    const bool wanted = entry.patient == patient_ && entry.file == file && entry.offset == offset &&
                        entry.size == into.size();
    if (wanted) std::memcpy(into.data(), entry.bytes.data(), into.size());
    release_entry(lane);
    if (wanted) return true;
  }
  return false;
}

// A thread waits only on a full ring, and then says so first: both sides
// use sequentially consistent order, so either the thread sees the entry
// released or the pass sees it waiting. It is woken once half the ring is
// free again, not for every entry.
void ChainReadAhead::release_entry(Lane& lane) {
  lane.released.store(++lane.taken);
  if (lane.thread_waits.load() &&
      lane.published.load(std::memory_order_relaxed) - lane.taken <= kRingRecords / 2) {
    std::lock_guard lock(lane.mutex);
    lane.has_room.notify_one();
  }
}

// ---------------------------------------------------------------------------
// The threads' side
// ---------------------------------------------------------------------------

// The first pass's choice of start, from the records on disk: cleared
// patients and those without a chain are skipped; a chain starts at its head
// when a mark names the head, else at the PMAS mark when it is set (the pass
// walks from there to find the start), else at the DATES mark.
void ChainReadAhead::walk_patients(Lane& lane, std::int32_t lane_index, std::int32_t last_patient) {
  RecordsInOrder patients(files_->patients, kPatients.record_length);
  RecordsInOrder dates(files_->dates, kDates.record_length);
  std::vector<SlotValue> values;
  const std::string_view no_link = catalogue::kNoLink;
  const auto lanes = static_cast<std::int32_t>(lanes_.size());
  auto in_lane = [&](std::int32_t from) {
    return from + (lane_index - from % lanes + lanes) % lanes;
  };
  for (std::int32_t patient = in_lane(2); patient <= last_patient && !stop_; patient += lanes) {
    // Behind the pass (another program had the processor), the thread
    // starts again a few patients ahead of it rather than at its heels.
    if (const std::int32_t pass = pass_patient_.load(std::memory_order_relaxed); patient < pass) {
      patient = in_lane(pass + kLeadAfterFallingBehind);
      if (patient > last_patient) break;
    }
    const auto text = first_text(patients.record(patient), values);
    if (!text || *text == "*") continue;
    const std::string head(field(*text, catalogue::kHeadLinkPosition, catalogue::kLinkLength));
    if (head == no_link) continue;
    const std::string master(field(*text, catalogue::kMasterMarkPosition, catalogue::kLinkLength));
    const char mode = field(*text, catalogue::kMarkModePosition, 1).empty()
                          ? '\0'
                          : (*text)[catalogue::kMarkModePosition - 1];
    if (mode == '0' || (mode == '1' && master == no_link)) continue;
    std::string dates_mark = master;
    if (mode != '1') {
      const auto dates_text = first_text(dates.record(patient - 1), values);
      if (!dates_text) continue;
      dates_mark =
          std::string(field(*dates_text, catalogue::kDatesMarkPosition, catalogue::kLinkLength));
      if (mode == '2' && dates_mark == no_link && master == no_link) continue;
    }
    if (head == master || head == dates_mark) {
      walk_chain(lane, patient, head);
    } else if (master != no_link) {
      walk_chain(lane, patient, master);
    } else if (dates_mark != no_link) {
      walk_chain(lane, patient, dates_mark);
    }
  }
}

// Follows the links from link to END, at most as many steps as the files
// hold records (a chain that loops is the pass's to report).
void ChainReadAhead::walk_chain(Lane& lane, std::int32_t patient, std::string link) {
  std::vector<SlotValue> values;
  const std::int64_t most_steps = files_->record_count[0] + files_->record_count[1];
  for (std::int64_t step = 0; step < most_steps && link != catalogue::kEndOfChain; ++step) {
    if (patient < pass_patient_.load(std::memory_order_relaxed)) return;  // the pass is past it
    const auto next = parse_link(link);
    if (!next || next->record > files_->record_count[next->file]) return;
    Entry* entry = claim_entry(lane);
    if (entry == nullptr) return;
    const auto length = static_cast<std::size_t>(files_->record_length[next->file]);
    const std::int64_t offset =
        static_cast<std::int64_t>(next->record - 1) * static_cast<std::int64_t>(length);
    const std::span<std::uint8_t> bytes(entry->bytes.data(), length);
    if (!files_->transactions[next->file].read_at(offset, bytes)) return;
    entry->patient = patient;
    entry->file = static_cast<std::uint8_t>(next->file);
    entry->size = static_cast<std::uint16_t>(length);
    entry->offset = offset;
    publish_entry(lane);

    const int link_value =
        next->file == 0 ? catalogue::kTransactionLinkValue : catalogue::kTransaction2LinkValue;
    if (decode_slot(bytes, values) || values.size() < static_cast<std::size_t>(link_value) ||
        values[link_value - 1].kind != SlotValue::Kind::kString) {
      return;
    }
    link = std::string(values[link_value - 1].text);
  }
}

ChainReadAhead::Entry* ChainReadAhead::claim_entry(Lane& lane) {
  const std::uint64_t next = lane.published.load(std::memory_order_relaxed);
  if (next - lane.released.load() >= kRingRecords) {
    std::unique_lock lock(lane.mutex);
    lane.thread_waits = true;
    lane.has_room.wait(lock,
                       [&] { return stop_ || next - lane.released.load() <= kRingRecords / 2; });
    lane.thread_waits = false;
  }
  if (stop_) return nullptr;
  return &lane.ring[next % kRingRecords];
}

void ChainReadAhead::publish_entry(Lane& lane) {
  lane.published.store(lane.published.load(std::memory_order_relaxed) + 1,
                       std::memory_order_release);
}

}  // namespace krz
