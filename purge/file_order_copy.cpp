// The copy in file order: one pass over the old file per window of the new.
#include "purge/file_order_copy.hpp"

#include <algorithm>
#include <cassert>

#include "datafiles/transaction_slot.hpp"
#include "purge/file_order_reader.hpp"
#include "purge/statements.hpp"
#include "runtime/checksum.hpp"

namespace krz {

using statements::line;

void spell_numbered_link(char selector, std::int32_t number, std::span<char> into) {
  assert(number >= 1 && number <= catalogue::kHighestLinkNumber);
  assert(into.size() == static_cast<std::size_t>(catalogue::kLinkLength));
  into[0] = selector;
  for (auto at = static_cast<std::size_t>(catalogue::kLinkDigits); at >= 1; --at, number /= 10) {
    into[at] = static_cast<char>('0' + number % 10);
  }
}

std::string numbered_link(char selector, std::int32_t number) {
  std::string link(static_cast<std::size_t>(catalogue::kLinkLength), '0');
  spell_numbered_link(selector, number, link);
  return link;
}

std::size_t window_for_table(std::size_t table_bytes) {
  constexpr std::size_t kLeastWindow = 4u << 20;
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
  return numbered_link(old_link[0], successor_number(old_link));
}

void FileOrderCopy::copy(int file, const std::string& old_path, int new_channel,
                         std::int32_t numbers, const CopyAsValues& as_values) {
  if (numbers < 1) return;
  const catalogue::DataFile& old_file = catalogue::transaction_file(file).old_file;
  file_ = file;
  length_ = static_cast<std::size_t>(old_file.record_length);
  as_values_ = &as_values;
  const std::size_t window_bytes_asked =
      sizes_.window_bytes > 0 ? sizes_.window_bytes
                              : window_for_table(static_cast<std::size_t>(table_.total_records()) *
                                                 sizeof(std::uint32_t));
  const auto window =
      static_cast<std::int32_t>(std::max<std::size_t>(1, window_bytes_asked / length_));
  FileOrderReader reader(old_path, length_, sizes_.run_bytes);
  // The window of the file before is given back before a larger one is
  // taken: two at a time, even for a moment, would raise the run's peak.
  const std::size_t window_bytes = static_cast<std::size_t>(std::min(window, numbers)) * length_;
  if (window_.capacity() < window_bytes) {
    std::vector<std::uint8_t>().swap(window_);
    window_.reserve(window_bytes);
  }
  for (std::int32_t first = 1; first <= numbers; first += window) {
    const std::int32_t last = std::min(numbers, first + window - 1);
    window_.assign(static_cast<std::size_t>(last - first + 1) * length_, 0);
    fill_window(reader, first, last);
    line(132);
    if (file == 0) line(133);
    channels_.put_slots(new_channel, first, window_);
    written_checksums_[file == 0 ? 0 : 1] = crc32c(written_checksums_[file == 0 ? 0 : 1], window_);
  }
  reader.close();
}

// One pass over the old file: every record numbered first to last into its
// place in the window. The records are taken in small batches from the
// current read run: the table entries of their successors, which lie
// anywhere in the table, are fetched into the processor's cache for the
// whole batch at once instead of one miss after the other.
void FileOrderCopy::fill_window(FileOrderReader& reader, std::int32_t first, std::int32_t last) {
  const auto records = static_cast<std::int32_t>(table_.record_count(file_));
  pending_.clear();
  const ChainTable::Index first_index = table_.index_of({file_, 1});
  for (std::int32_t record = 1; record <= records; ++record) {
    const ChainTable::Index index = first_index + static_cast<ChainTable::Index>(record - 1);
    if (!table_.numbered_within(index, first, last)) continue;
    const std::int32_t number = table_.number(index);
    if (pending_.size() == kPendingCopies || (!pending_.empty() && !reader.holds(record))) {
      copy_pending(first);
    }
    pending_.push_back(pending(reader.slot(record), record, number));
  }
  copy_pending(first);
}

// A record to be copied, its link's place when the slot holds exactly its
// layout, and its successor's table entry asked into the cache.
FileOrderCopy::Pending FileOrderCopy::pending(std::span<const std::uint8_t> slot,
                                              std::int32_t record, std::int32_t number) {
  Pending copy{slot, record, number, {}, ChainTable::kEnd, false};
  if (holds_copy_layout(file_, slot, slot_places_)) {
    copy.link = slot_places_[(file_ == 0 ? catalogue::kTransactionLinkValue
                                         : catalogue::kTransaction2LinkValue) -
                             1];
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

void FileOrderCopy::copy_pending(std::int32_t first) {
  for (const Pending& copy : pending_) {
    if (file_ == 0) line(95);
    copy_record(
        copy, {window_.data() + static_cast<std::size_t>(copy.number - first) * length_, length_});
  }
  pending_.clear();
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
  spell_numbered_link(selector, table_.number(successor),
                      {reinterpret_cast<char*>(into.data()), into.size()});
}

}  // namespace krz
