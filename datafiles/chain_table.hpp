// The successor table of the two transaction files: for every record, the
// record its link names (or the end of its chain), in four bytes, so that
// every chain of the station can be followed without reading a file again.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datafiles/huge_page_allocator.hpp"
#include "datafiles/link.hpp"

namespace krz {

// Records are numbered across both files: TRANSREC's first, then TRANSRC2's.
// Each entry holds the successor's number or kEnd / kBroken, and flags: the
// record was reached by a chain, its link text is not the plain form of the place it names (kept
// aside then), it cannot be copied with its file's layout. Once the copy has numbered a record, its
// entry holds its new record number instead: a numbered entry has no successor and no link text any
// more, an entry not numbered has no number (asserted in debug builds). After the copy, an entry
// it did not number may hold instead the patient whose chain reached the record (give_owner).
class ChainTable {
 public:
  using Index = std::uint32_t;
  static constexpr Index kEnd = (1u << 27) - 1;     // the link is "END"
  static constexpr Index kBroken = (1u << 27) - 2;  // no link, or it names no record
  static constexpr Index kMostRecords = kBroken - 1;

  // The files must hold at most kMostRecords records together (fits()).
  void reset(std::int64_t first_records, std::int64_t second_records);
  static bool fits(std::int64_t first_records, std::int64_t second_records) {
    return first_records >= 0 && second_records >= 0 &&
           first_records + second_records <= static_cast<std::int64_t>(kMostRecords);
  }
  std::int64_t record_count(int file) const { return counts_[file]; }
  std::int64_t total_records() const { return counts_[0] + counts_[1]; }
  bool exists(const RecordPlace& place) const {
    return place.record >= 1 && place.record <= counts_[place.file];
  }
  Index index_of(const RecordPlace& place) const {
    return static_cast<Index>(place.file == 0 ? place.record - 1 : counts_[0] + place.record - 1);
  }
  RecordPlace place_of(Index index) const {
    const auto i = static_cast<std::int64_t>(index);
    return i < counts_[0] ? RecordPlace{0, i + 1} : RecordPlace{1, i - counts_[0] + 1};
  }
  int file_of(Index index) const { return index < counts_[0] ? 0 : 1; }
  // The record a link names when the link is the plain text of that place
  // (the text link_text gives for a plain entry); kBroken for any other.
  Index index_of_plain_link(std::string_view link) const;
  // index_of_plain_link told in line for a selector of either file and six
  // digits, read at once as set_link reads them; any other text by
  // index_of_plain_link. Every chain the numbering takes asks it for its
  // marks.
  Index index_of_plain_text(std::string_view link) const {
    if (const std::int32_t number = Link::six_digits_after_selector(link);
        number >= 0 &&
        (link[0] == catalogue::kFirstFileSelector || link[0] == catalogue::kSecondFileSelector)) {
      const RecordPlace place{file_of_selector(link[0]), number};
      return exists(place) ? index_of(place) : kBroken;
    }
    return index_of_plain_link(link);
  }

  // Filled by the scan of the files: the link a record holds. Nearly every
  // link is a selector of either file and six digits, or "END": told here
  // without building anything, in the scan's own loop; any other text by
  // set_odd_link.
  [[gnu::always_inline]] void set_link(Index index, std::string_view link) {
    if (const std::int32_t number = Link::six_digits_after_selector(link);
        number >= 0 &&
        (link[0] == catalogue::kFirstFileSelector || link[0] == catalogue::kSecondFileSelector)) {
      const RecordPlace place{file_of_selector(link[0]), number};
      entries_[index] = exists(place) ? index_of(place) : kBroken;
    } else if (link == catalogue::kEndOfChain) {
      entries_[index] = kEnd;
    } else {
      set_odd_link(index, link);
    }
  }
  // The same entry as set_link, told by reading the text as a link first:
  // the definition that set_link's quick branch is compared with.
  void set_link_as_read(Index index, std::string_view link);
  void set_broken(Index index) { entries_[index] = kBroken; }
  void set_uncopyable(Index index) { entries_[index] |= kUncopyable; }

  Index successor(Index index) const {
    assert(!numbered(index) && !owned(index));
    return entries_[index] & kValueMask;
  }
  // The successor, or kEnd once the copy has numbered the record: for a
  // look ahead that must not mistake a number for a record.
  Index successor_if_unnumbered(Index index) const {
    const std::uint32_t entry = entries_[index];
    return (entry & kNumbered) != 0 ? kEnd : entry & kValueMask;
  }
  // The successor of a record the copy has not numbered whose link is the
  // plain text of its place (kEnd for "END"); kBroken for any other record.
  Index plain_successor(Index index) const {
    const std::uint32_t entry = entries_[index];
    return (entry & (kNumbered | kOwned | kOddText)) == 0 ? entry & kValueMask : kBroken;
  }
  // The link text the record holds (valid while the table is unchanged).
  std::string_view link_text(Index index);
  bool uncopyable(Index index) const { return (entries_[index] & kUncopyable) != 0; }
  // The record's link is the plain text of the place its successor has.
  bool has_plain_link(Index index) const {
    assert(!numbered(index));
    return (entries_[index] & kOddText) == 0;
  }

  bool reached(Index index) const { return (entries_[index] & kReached) != 0; }
  void mark_reached(Index index) { entries_[index] |= kReached; }
  // For a walk that takes back what it reached.
  void unmark_reached(Index index) { entries_[index] &= ~kReached; }

  // The copy's numbering: a record's new number in the new file of its kind.
  // A record is numbered once: a second number would mean two chains share it.
  void give_number(Index index, std::int32_t number) {
    assert(!numbered(index) && number >= 1 && static_cast<std::uint32_t>(number) <= kValueMask);
    entries_[index] = kNumbered | static_cast<std::uint32_t>(number);
  }
  // Asks for an entry to be fetched into the processor's cache ahead of use.
  void prefetch(Index index) const {
    if (index < entries_.size()) __builtin_prefetch(&entries_[index]);
  }
  bool numbered(Index index) const { return (entries_[index] & kNumbered) != 0; }
  // Whether the record is numbered from first to last: one comparison, as a
  // numbered entry is kNumbered plus its number and any other is below.
  bool numbered_within(Index index, std::int32_t first, std::int32_t last) const {
    assert(first >= 1 && first <= last);
    return entries_[index] - (kNumbered | static_cast<std::uint32_t>(first)) <=
           static_cast<std::uint32_t>(last - first);
  }
  // Of the four entries from `index` on (all within the table), those
  // numbered from first to last: bit k for entry index + k. The four are
  // compared at once where the processor can.
  unsigned numbered_within_four(Index index, std::int32_t first, std::int32_t last) const {
    assert(first >= 1 && first <= last && index + 4 <= entries_.size());
#if defined(__SSE2__)
    // The comparison of numbered_within, unsigned, as a signed one of the
    // values with their top bits turned over: past first by less than
    // last - first + 1 (at most kValueMask + 1, no overflow).
    const __m128i top = _mm_set1_epi32(static_cast<int>(1u << 31));
    const __m128i entries =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries_.data() + index));
    const __m128i past_first = _mm_sub_epi32(
        entries, _mm_set1_epi32(static_cast<int>(kNumbered | static_cast<std::uint32_t>(first))));
    const __m128i within = _mm_cmpgt_epi32(_mm_xor_si128(_mm_set1_epi32(last - first + 1), top),
                                           _mm_xor_si128(past_first, top));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(within)));
#else
    unsigned within = 0;
    for (Index k = 0; k < 4; ++k) within |= numbered_within(index + k, first, last) ? 1u << k : 0;
    return within;
#endif
  }
  std::int32_t number(Index index) const {
    assert(numbered(index));
    return static_cast<std::int32_t>(entries_[index] & kValueMask);
  }

  // Once the copy has run, no successor of a record it did not number is
  // needed but to find that record's patient: the archive of the dropped
  // records walks each chain up to its start and leaves in every entry it
  // passes the patient instead of the successor.
  void give_owner(Index index, std::uint32_t patient) {
    assert(!numbered(index) && reached(index) && patient <= kValueMask);
    entries_[index] = kReached | kOwned | patient;
  }
  bool owned(Index index) const {
    return (entries_[index] & kOwned) != 0;
  }
  std::uint32_t owner(Index index) const {
    assert(owned(index));
    return entries_[index] & kValueMask;
  }

 private:
  // A link that is neither the plain text of a place nor "END".
  void set_odd_link(Index index, std::string_view link);

  static constexpr std::uint32_t kNumbered = 1u << 31;
  static constexpr std::uint32_t kReached = 1u << 30;
  static constexpr std::uint32_t kOwned = 1u << 29;
  static constexpr std::uint32_t kUncopyable = 1u << 28;
  static constexpr std::uint32_t kOddText = 1u << 27;
  static constexpr std::uint32_t kValueMask = kOddText - 1;

  std::int64_t counts_[2] = {0, 0};
  std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> entries_;
  std::unordered_map<Index, std::string> odd_texts_;
  LinkText plain_text_;
};

}  // namespace krz
