// The successor table: links read into places, plain link texts rebuilt
// from the place they name, odd ones kept aside.
#include "datafiles/chain_table.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "datafiles/catalogue.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

// "0" or "1" and six digits: the text a link to the place has when nothing
// about it is unusual; empty past six digits.
std::string_view plain_link(const RecordPlace& place, std::array<char, 8>& text) {
  if (place.record > catalogue::kHighestLinkNumber) return {};
  text[0] = catalogue::transaction_file(place.file).selector;
  std::int64_t rest = place.record;
  for (int at = catalogue::kLinkDigits; at >= 1; --at, rest /= 10) {
    text[static_cast<std::size_t>(at)] = static_cast<char>('0' + rest % 10);
  }
  return {text.data(), static_cast<std::size_t>(catalogue::kLinkLength)};
}

// The record a link of a selector and six digits names, without the
// conversion through a decimal; -1 for any other link. Every link of the
// scan and the copy comes here: the six digits are taken side by side,
// eight bytes at a time, rather than one after the other.
std::int64_t plain_record(std::string_view link) {
  static_assert(catalogue::kLinkDigits == 6);
  if (link.size() != static_cast<std::size_t>(catalogue::kLinkLength)) return -1;
  if constexpr (std::endian::native != std::endian::little) {
    std::int64_t record = 0;
    for (std::size_t i = 1; i < link.size(); ++i) {
      if (link[i] < '0' || link[i] > '9') return -1;
      record = record * 10 + (link[i] - '0');
    }
    return record;
  }
  // Byte k of `bytes` is the link's character k + 1; the top two are zero.
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, link.data() + 1, 6);
  constexpr std::uint64_t kHighBits = 0x0000808080808080u;
  // A byte is a digit when it is below 0x80, not above "9" (adding 0x46
  // leaves its high bit clear) and not below "0" (taking 0x30 away leaves
  // it clear too; a byte below borrows, but sets its own high bit).
  const std::uint64_t digits = bytes - 0x0000303030303030u;
  if (((bytes | (bytes + 0x0000464646464646u) | digits) & kHighBits) != 0) return -1;
  // Pairs of digits side by side (each at most 99, no byte overflows),
  // then the three pairs.
  const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x000000FF00FF00FFu;
  return static_cast<std::int64_t>((pairs & 0xFF) * 10000 + ((pairs >> 16) & 0xFF) * 100 +
                                   ((pairs >> 32) & 0xFF));
}

// Whether a link is the plain text of the place it names: a selector of
// either file and six digits.
bool is_plain_text(std::string_view link) {
  return plain_record(link) >= 0 &&
         (link[0] == catalogue::kFirstFileSelector || link[0] == catalogue::kSecondFileSelector);
}

}  // namespace

RecordPlace place_of_link(std::string_view link) {
  RecordPlace place;
  place.file = !link.empty() && link[0] == catalogue::kFirstFileSelector ? 0 : 1;
  if (const std::int64_t plain = plain_record(link); plain >= 0) {
    place.record = plain;
    return place;
  }
  const std::int32_t record =
      decimal_to_long(text_to_decimal(link.empty() ? link : link.substr(1, 8)));
  place.record = record < 1 ? 0 : record;
  return place;
}

std::string link_naming(const RecordPlace& place) {
  std::array<char, 8> text;
  const std::string_view plain = plain_link(place, text);
  if (!plain.empty()) return std::string(plain);
  std::string link(1, catalogue::transaction_file(place.file).selector);
  link += std::to_string(place.record);
  return link;
}

void ChainTable::reset(std::int64_t first_records, std::int64_t second_records) {
  assert(fits(first_records, second_records));
  counts_[0] = first_records;
  counts_[1] = second_records;
  entries_.assign(static_cast<std::size_t>(first_records + second_records), kBroken);
  odd_texts_.clear();
}

RecordPlace ChainTable::place_of(Index index) const {
  const auto i = static_cast<std::int64_t>(index);
  return i < counts_[0] ? RecordPlace{0, i + 1} : RecordPlace{1, i - counts_[0] + 1};
}

void ChainTable::set_link(Index index, std::string_view link) {
  // Nearly every link is a selector and six digits naming a record there.
  if (const std::int64_t record = plain_record(link);
      record >= 1 &&
      (link[0] == catalogue::kFirstFileSelector || link[0] == catalogue::kSecondFileSelector)) {
    const RecordPlace place{link[0] == catalogue::kFirstFileSelector ? 0 : 1, record};
    if (exists(place)) {
      entries_[index] = index_of(place);
      return;
    }
  }
  if (link == catalogue::kEndOfChain) {
    entries_[index] = kEnd;
    return;
  }
  const RecordPlace place = place_of_link(link);
  // A link that ends in "END" without being it would be taken for the end by
  // the copy and for a record by the walk.
  const bool ends_like_end = link.size() > 3 && link.substr(link.size() - 3) == "END";
  if (!exists(place) || ends_like_end) {
    entries_[index] = kBroken;
    return;
  }
  entries_[index] = index_of(place);
  if (!is_plain_text(link)) {
    entries_[index] |= kOddText;
    odd_texts_[index] = std::string(link);
  }
}

ChainTable::Index ChainTable::index_of_plain_link(std::string_view link) const {
  if (!is_plain_text(link)) return kBroken;
  const RecordPlace place = place_of_link(link);
  return exists(place) ? index_of(place) : kBroken;
}

std::string_view ChainTable::link_text(Index index) {
  assert(!numbered(index));
  if ((entries_[index] & kOddText) != 0) return odd_texts_[index];
  const Index next = successor(index);
  if (next == kEnd) return catalogue::kEndOfChain;
  return plain_link(place_of(next), plain_text_);
}

}  // namespace krz
