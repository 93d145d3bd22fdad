// The copy in file order: one pass over the old file into the windows'
// parts of the new one, then one over each part to put it in order.
#include "purge/file_order_copy.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datafiles/transaction_slot.hpp"
#include "purge/file_order_reader.hpp"
#include "purge/plain_copy_record.hpp"
#include "purge/statements.hpp"
#include "runtime/checksum.hpp"

namespace krz {

using statements::line;

// The source lines a copy error reports are those of the statements that
// once copied a chain record by record, so that ZAFAIL and the purge log
// name the line they always named: 95 read a TRANSREC record (a TRANSRC2
// record was read under no number of its own), 132 began the write of each
// copied record, and 133 was the write into TRANS (TRANS2 was written under
// 132). A record read as its values therefore fails under 95 in TRANSREC,
// and a write into TRANS under 133, into TRANS2 under 132.

namespace {

constexpr std::size_t kLeastWindow = 3u << 20;

}  // namespace

std::size_t window_for_table(std::size_t table_bytes) {
  constexpr std::size_t kTableAndWindow = 10u << 20;
  return table_bytes + kLeastWindow >= kTableAndWindow ? kLeastWindow
                                                       : kTableAndWindow - table_bytes;
}

// The new number of the record an old link names, which the numbering gave.
std::int32_t FileOrderCopy::successor_number(std::string_view old_link) const {
  return table_.number(table_.index_of(place_of_link(old_link)));
}

std::string FileOrderCopy::new_link(std::string_view old_link) const {
  if (old_link == catalogue::kEndOfChain) return std::string(old_link);
  return std::string(Link(old_link[0], successor_number(old_link)).text().view());
}

void FileOrderCopy::copy(int file, const std::string& old_path, const std::string& new_path,
                         int new_channel, std::int32_t numbers, const CopyAsValues& as_values) {
  if (numbers < 1) return;
  const catalogue::DataFile& old_file = catalogue::transaction_file(file).old_file;
  file_ = file;
  length_ = static_cast<std::size_t>(old_file.record_length);
  as_values_ = &as_values;
  new_channel_ = new_channel;
  // The numbers of the parts' records take their room out of the window's
  // memory, where the window keeps its least size beside them; the sizes a
  // test gives are the window's alone. The general way finds them in the
  // table.
  const std::size_t part_numbers_bytes = static_cast<std::size_t>(numbers) * sizeof(std::int32_t);
  std::size_t window_bytes_asked = sizes_.window_bytes;
  bool numbers_kept = !GeneralWayOnly::on();
  if (window_bytes_asked == 0) {
    window_bytes_asked =
        window_for_table(static_cast<std::size_t>(table_.total_records()) * sizeof(std::uint32_t));
    numbers_kept = numbers_kept && window_bytes_asked >= kLeastWindow + part_numbers_bytes;
    if (numbers_kept) window_bytes_asked -= part_numbers_bytes;
  }
  window_ = static_cast<std::int32_t>(std::max<std::size_t>(1, window_bytes_asked / length_));
  const std::int32_t windows = (numbers - 1) / window_ + 1;
  // The window's memory serves the first pass as the windows' buckets, one
  // record each at least; the window of the file before is given back
  // before a larger one is taken: two at a time, even for a moment, would
  // raise the run's peak.
  const std::size_t records_held = std::max<std::size_t>(
      static_cast<std::size_t>(std::min(window_, numbers)), static_cast<std::size_t>(windows));
  take_memory(records_held * length_, numbers_kept ? static_cast<std::size_t>(numbers) : 0);
  numbers_in_parts_ = numbers_kept ? part_numbers_.get() : nullptr;
  if (file == 0) {
    copy_windows<0>(old_path, new_path, numbers, windows, records_held);
  } else {
    copy_windows<1>(old_path, new_path, numbers, windows, records_held);
  }
}

// The window's memory and the parts' numbers: what the file before left is
// kept where it is enough for both, or given back whole before the new is
// taken, so that the two never stand beside one another.
void FileOrderCopy::take_memory(std::size_t buffer_bytes, std::size_t part_numbers) {
  if (buffer_capacity_ >= buffer_bytes && part_numbers_capacity_ >= part_numbers) return;
  buffer_.reset();
  part_numbers_.reset();
  buffer_capacity_ = 0;
  part_numbers_capacity_ = 0;
  buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_bytes);
  buffer_capacity_ = buffer_bytes;
  if (part_numbers > 0) {
    part_numbers_ = std::make_unique_for_overwrite<std::int32_t[]>(part_numbers);
    part_numbers_capacity_ = part_numbers;
  }
}

// The two passes over a file whose record length and layout the loops are
// built for.
template <int File>
void FileOrderCopy::copy_windows(const std::string& old_path, const std::string& new_path,
                                 std::int32_t numbers, std::int32_t windows,
                                 std::size_t records_held) {
  {
    // The old file's read run serves the new file's reader after it, and
    // both files' copies: one run at a time, its pages taken once.
    FileOrderReader reader(old_path, length_, sizes_.run_bytes, &run_memory_);
    distribute<File>(reader, numbers, windows, records_held / static_cast<std::size_t>(windows));
    reader.close();
  }
  FileOrderReader written(new_path, length_, sizes_.run_bytes, &run_memory_);
  for (std::int32_t first = 1; first <= numbers; first += window_) {
    place_window<File>(written, first, std::min(numbers, first + window_ - 1));
  }
  written.close();
}

// The first pass, the only one over the old file: every numbered record,
// with its new link, appended to the bucket of the window its number falls
// in. Each window's bucket is written into the window's own part of the
// new file whenever it fills, so that the part ends up holding the
// window's records in the order of the old file. The records are taken in
// small batches from the current read run: the table entries of their
// successors, which lie anywhere in the table, are fetched into the
// processor's cache for the whole batch at once instead of one miss after
// the other.
template <int File>
void FileOrderCopy::distribute(FileOrderReader& reader, std::int32_t numbers, std::int32_t windows,
                               std::size_t bucket_records) {
  buckets_.assign(static_cast<std::size_t>(windows), Bucket{});
  for (std::int32_t k = 0; k < windows; ++k) {
    Bucket& bucket = buckets_[static_cast<std::size_t>(k)];
    bucket.bytes = {buffer_.get() + static_cast<std::size_t>(k) * bucket_records * length_,
                    bucket_records * length_};
    bucket.next_number = 1 + k * window_;
    if (numbers_in_parts_ != nullptr) bucket.numbers = numbers_in_parts_ + k * window_;
  }
  const bool general_way = GeneralWayOnly::on();
  const auto records = static_cast<std::int32_t>(table_.record_count(File));
  pending_count_ = 0;
  const ChainTable::Index first_index = table_.index_of({File, 1});
  NumberedRecords found;
  // The current read run, records run_first to before run_end; the records
  // found come in increasing order.
  std::span<const std::uint8_t> run;
  std::int64_t run_first = 0;
  std::int64_t run_end = 0;
  for (std::int32_t from = 1; from <= records; from += kScanned) {
    const std::size_t count = find_numbered(first_index, from, records, 1, numbers, found);
    for (std::size_t k = 0; k < count; ++k) {
      const std::int32_t record = found.records[k];
      const std::int32_t number = found.numbers[k];
      if (record >= run_end) {
        // The pending slots lie in the run the next read replaces.
        copy_pending<File>();
        run_first = record;
        run_end = record + reader.slots_from(record, run);
      } else if (pending_count_ == kPendingCopies) {
        copy_pending<File>();
      }
      const std::span<const std::uint8_t> slot(
          run.data() + static_cast<std::size_t>(record - run_first) * CopyShape<File>::kLength,
          CopyShape<File>::kLength);
      Pending& copy = pending_[pending_count_++];
      if (general_way) {
        copy = pending(slot, record, number);
      } else {
        plain_pending<File>(slot, record, number, copy);
      }
    }
  }
  copy_pending<File>();
  for (Bucket& bucket : buckets_) write_bucket(bucket);
}

template <int File>
void FileOrderCopy::copy_pending() {
  constexpr std::size_t kLength = CopyShape<File>::kLength;
  for (std::size_t i = 0; i < pending_count_; ++i) {
    const Pending& copy = pending_[i];
    Bucket& bucket = buckets_[static_cast<std::size_t>((copy.number - 1) / window_)];
    if (File == 0) line(95);
    std::uint8_t* into = bucket.bytes.data() + bucket.held * kLength;
    if (bucket.numbers != nullptr) bucket.numbers[bucket.held] = copy.number;
    if (copy.plain) {
      copy_plain<File>(copy, into);
    } else {
      copy_record(copy, {into, kLength});
    }
    if (++bucket.held * kLength == bucket.bytes.size()) write_bucket(bucket);
  }
  pending_count_ = 0;
}

void FileOrderCopy::write_bucket(Bucket& bucket) {
  if (bucket.held == 0) return;
  line(132);
  if (file_ == 0) line(133);
  // Whole slots of a record file, always: a false would be a slip here.
  [[maybe_unused]] const bool stored = channels_.put_slots(
      new_channel_, bucket.next_number, bucket.bytes.first(bucket.held * length_));
  assert(stored);
  bucket.next_number += static_cast<std::int32_t>(bucket.held);
  if (bucket.numbers != nullptr) bucket.numbers += bucket.held;
  bucket.held = 0;
}

// The second pass, over the window's part of the new file: its records, in
// the order of the old file, each into its place in the window, which then
// goes to the disk with one write. The part is read front to back, each
// record's number the one the first pass noted for its place. The window is
// not cleared first: every one of its slots takes a record.
template <int File>
void FileOrderCopy::place_window(FileOrderReader& written, std::int32_t first, std::int32_t last) {
  constexpr std::size_t kLength = CopyShape<File>::kLength;
  const std::span<std::uint8_t> window(buffer_.get(),
                                       static_cast<std::size_t>(last - first + 1) * kLength);
  if (numbers_in_parts_ == nullptr) {
    place_found_in_table<File>(written, first, last, window);
  } else {
    // The part a read run at a time, the run's records one after another.
    const std::int32_t* numbers = numbers_in_parts_ + (first - 1);
    for (std::int64_t place = first; place <= last;) {
      std::span<const std::uint8_t> run;
      const std::int64_t held =
          std::min<std::int64_t>(written.slots_from(place, run), last - place + 1);
      const std::uint8_t* slot = run.data();
      for (const std::int64_t end = place + held; place < end; ++place, slot += kLength) {
        const std::int32_t number = *numbers++;
        // Invariant 1: the numbers first to last were each given to one record.
        assert(number >= first && number <= last);
        std::memcpy(window.data() + static_cast<std::size_t>(number - first) * kLength, slot,
                    kLength);
      }
    }
  }
  line(132);
  if (file_ == 0) line(133);
  [[maybe_unused]] const bool stored = channels_.put_slots(new_channel_, first, window);
  assert(stored);
  std::uint32_t& checksum = written_checksums_[file_ == 0 ? 0 : 1];
  checksum = crc32c(checksum, window);
}

// The part's records put in their places as the old file's records
// numbered first to last are met in the table.
template <int File>
void FileOrderCopy::place_found_in_table(FileOrderReader& written, std::int32_t first,
                                         std::int32_t last, std::span<std::uint8_t> window) const {
  constexpr std::size_t kLength = CopyShape<File>::kLength;
  const auto records = static_cast<std::int32_t>(table_.record_count(File));
  const ChainTable::Index first_index = table_.index_of({File, 1});
  std::int32_t appended = first;
  NumberedRecords found;
  for (std::int32_t from = 1; from <= records; from += kScanned) {
    const std::size_t count = find_numbered(first_index, from, records, first, last, found);
    for (std::size_t k = 0; k < count; ++k) {
      std::memcpy(window.data() + static_cast<std::size_t>(found.numbers[k] - first) * kLength,
                  written.slot(appended++).data(), kLength);
    }
  }
  // Invariant 1: the numbers first to last were each given to one record.
  assert(appended == last + 1);
}

// What copy_plain reads of a plain record's entry (its link's place is in
// it already); the record's number in the old file and `exact` are read
// only the general way.
inline void FileOrderCopy::fill_plain(std::span<const std::uint8_t> slot, std::int32_t number,
                                      ChainTable::Index successor, Pending& copy) {
  copy.slot = slot;
  copy.number = number;
  copy.successor = successor;
  copy.plain = true;
}

// A record the tight loop copies as its slot with the successor's six
// digits in place of the old ones: it holds exactly its layout, its link is
// the end of the chain or a selector and six digits naming a record of the
// files. Any other record goes the general way.
template <int File>
void FileOrderCopy::plain_pending(std::span<const std::uint8_t> slot, std::int32_t record,
                                  std::int32_t number, Pending& copy) {
  if (ValuePlace place; holds_layout_with_link<File>(slot.data(), place)) {
    copy.link = place;
    const std::string_view link(reinterpret_cast<const char*>(slot.data()) + place.offset,
                                place.size);
    if (const std::int32_t successor = Link::six_digits_after_selector(link); successor >= 0) {
      const RecordPlace place{file_of_selector(link[0]), successor};
      if (table_.exists(place)) {
        fill_plain(slot, number, table_.index_of(place), copy);
        table_.prefetch(copy.successor);
        return;
      }
    } else if (link == catalogue::kEndOfChain) {
      fill_plain(slot, number, ChainTable::kEnd, copy);
      return;
    }
  }
  copy = pending(slot, record, number);
}

namespace {

// The four records `first` + offsets, side by side at `into`.
inline void put_four(std::int32_t first, const std::array<std::int32_t, 4>& offsets,
                     std::int32_t* into) {
#if defined(__SSE2__)
  const __m128i records = _mm_add_epi32(
      _mm_set1_epi32(first), _mm_load_si128(reinterpret_cast<const __m128i*>(offsets.data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(into), records);
#else
  for (std::size_t k = 0; k < 4; ++k) into[k] = first + offsets[k];
#endif
}

}  // namespace

// The records from `from` on (at most kScanned of them, up to `records`)
// numbered from first to last, with their numbers. The table's entries are
// taken four at a time, by one comparison of the four and no branch: whether
// a record was kept, and in which window, follows no pattern a processor
// could guess. The four's records numbered go side by side into `found` at
// once, from the table of where each pattern of four puts them.
std::size_t FileOrderCopy::find_numbered(ChainTable::Index first_index, std::int32_t from,
                                         std::int32_t records, std::int32_t first,
                                         std::int32_t last, NumberedRecords& found) const {
  struct Taken {
    alignas(16) std::array<std::int32_t, 4> offsets;  // from the four's first record
    std::size_t count;
  };
  static constexpr auto kTaken = [] {
    std::array<Taken, 16> taken{};
    for (unsigned within = 0; within < 16; ++within) {
      for (std::int32_t k = 0; k < 4; ++k) {
        if ((within >> k & 1u) != 0) taken[within].offsets[taken[within].count++] = k;
      }
    }
    return taken;
  }();
  const std::int32_t to = std::min(records, from + static_cast<std::int32_t>(kScanned) - 1);
  std::size_t count = 0;
  std::int32_t record = from;
  const auto take_four = [&](std::int32_t at) {
    const Taken& taken = kTaken[table_.numbered_within_four(
        first_index + static_cast<ChainTable::Index>(at - 1), first, last)];
    put_four(at, taken.offsets, found.records.data() + count);
    count += taken.count;
  };
  for (; record + 7 <= to; record += 8) {
    take_four(record);
    take_four(record + 4);
  }
  for (; record + 3 <= to; record += 4) take_four(record);
  for (; record <= to; ++record) {
    found.records[count] = record;
    count += table_.numbered_within(first_index + static_cast<ChainTable::Index>(record - 1), first,
                                    last)
                 ? 1
                 : 0;
  }
  for (std::size_t k = 0; k < count; ++k) {
    found.numbers[k] =
        table_.number(first_index + static_cast<ChainTable::Index>(found.records[k] - 1));
  }
  return count;
}

// The slot as it lies, and the new number of the successor in the six
// digits after the selector as read.
template <int File>
void FileOrderCopy::copy_plain(const Pending& copy, std::uint8_t* into) const {
  std::memcpy(into, copy.slot.data(), CopyShape<File>::kLength);
  if (copy.successor == ChainTable::kEnd) return;
  const std::int32_t number = table_.number(copy.successor);
  std::uint8_t* link = into + copy.link.offset;
  if (number > catalogue::kHighestLinkNumber) {
    write_numbered_link(static_cast<char>(link[0]), copy.successor, {link, copy.link.size});
    return;
  }
  Link::spell_six_digits(number, reinterpret_cast<char*>(link + 1));
}

// A record to be copied, its link's place when the slot holds exactly its
// layout, and its successor's table entry asked into the cache.
FileOrderCopy::Pending FileOrderCopy::pending(std::span<const std::uint8_t> slot,
                                              std::int32_t record, std::int32_t number) {
  Pending copy{slot, record, number, {}, ChainTable::kEnd, false, false};
  if (holds_copy_layout(file_, slot, slot_places_)) {
    copy.link = slot_places_[catalogue::transaction_file(file_).link_index()];
    copy.exact = true;
    const std::string_view link(reinterpret_cast<const char*>(slot.data()) + copy.link.offset,
                                copy.link.size);
    if (link != catalogue::kEndOfChain) {
      copy.successor = table_.index_of(place_of_link(link));
      table_.prefetch(copy.successor);
    }
  }
  return copy;
}

// A record that holds exactly its layout's values is copied as its slot
// with the new link in place of the old one, when the two are as long; any
// other record is copied as its values.
void FileOrderCopy::copy_record(const Pending& copy, std::span<std::uint8_t> into) {
  if (copy.exact) {
    const ValuePlace place = copy.link;
    const std::string_view old_link(reinterpret_cast<const char*>(copy.slot.data()) + place.offset,
                                    place.size);
    if (old_link == catalogue::kEndOfChain) {
      std::copy(copy.slot.begin(), copy.slot.end(), into.begin());
      return;
    }
    if (place.size == static_cast<std::size_t>(catalogue::kLinkLength)) {
      std::copy(copy.slot.begin(), copy.slot.end(), into.begin());
      write_numbered_link(old_link[0], copy.successor, into.subspan(place.offset, place.size));
      return;
    }
  }
  (*as_values_)(file_, copy.record, into);
}

// The new link in the record's own bytes: the successor's selector as read
// and the new number the numbering gave the successor.
void FileOrderCopy::write_numbered_link(char selector, ChainTable::Index successor,
                                        std::span<std::uint8_t> into) const {
  const std::int32_t number = table_.number(successor);
  assert(number >= 1 && number <= catalogue::kHighestLinkNumber);
  Link(selector, number).write({reinterpret_cast<char*>(into.data()), into.size()});
}

}  // namespace krz
