// The successor table: links read into places, plain link texts rebuilt
// from the place they name, odd ones kept aside.
#include "datafiles/chain_table.hpp"

#include <cassert>

namespace krz {

void ChainTable::reset(std::int64_t first_records, std::int64_t second_records) {
  assert(fits(first_records, second_records));
  counts_[0] = first_records;
  counts_[1] = second_records;
  entries_.assign(static_cast<std::size_t>(first_records + second_records), kBroken);
  odd_texts_.clear();
}

void ChainTable::set_link_as_read(Index index, std::string_view text) {
  if (const std::optional<Link> link = Link::read(text)) {
    if (link->is_plain()) {
      const RecordPlace place = link->place();
      entries_[index] = exists(place) ? index_of(place) : kBroken;
      return;
    }
    if (link->ends_chain()) {
      entries_[index] = kEnd;
      return;
    }
  }
  set_odd_link(index, text);
}

void ChainTable::set_odd_link(Index index, std::string_view text) {
  const RecordPlace place = place_of_link(text);
  if (!exists(place) || ends_like_end_of_chain(text)) {
    entries_[index] = kBroken;
    return;
  }
  // Not the plain text of its place: kept aside, to be written as it was.
  entries_[index] = index_of(place) | kOddText;
  odd_texts_[index] = std::string(text);
}

ChainTable::Index ChainTable::index_of_plain_link(std::string_view text) const {
  const std::optional<Link> link = Link::read(text);
  if (!link || !link->is_plain()) return kBroken;
  return exists(link->place()) ? index_of(link->place()) : kBroken;
}

std::string_view ChainTable::link_text(Index index) {
  assert(!numbered(index));
  if ((entries_[index] & kOddText) != 0) return odd_texts_[index];
  const Index next = successor(index);
  if (next == kEnd) return catalogue::kEndOfChain;
  plain_text_ = Link::to(place_of(next)).text();
  return plain_text_.view();
}

}  // namespace krz
