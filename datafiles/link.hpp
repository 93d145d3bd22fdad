// Transaction links, the one reader and the one writer of their text: seven
// characters, a file selector ("0" the first transaction file, any other
// character the second) and a six-digit record number. "0000000" is no link;
// "END" ends a chain.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

namespace catalogue {

inline constexpr int kLinkLength = 7;
inline constexpr int kLinkDigits = 6;
// The highest record number six digits can name.
inline constexpr std::int32_t kHighestLinkNumber = 999999;
inline constexpr std::string_view kNoLink = "0000000";
inline constexpr std::string_view kEndOfChain = "END";
inline constexpr char kFirstFileSelector = '0';
inline constexpr char kSecondFileSelector = '1';

// The six digits of a counter the statements keep as a decimal: the last six
// characters of "000000" joined with its text, so a number of more than six
// digits keeps its last six (and a fraction or a negative number its text).
TempString six_digits(Decimal record_number);

}  // namespace catalogue

// Where a link leads: which file (0: TRANSREC, 1: TRANSRC2) and record.
struct RecordPlace {
  int file = 0;
  std::int64_t record = 0;
  friend bool operator==(const RecordPlace&, const RecordPlace&) = default;
};

// The file a selector names: "0" the first, any other character the second.
constexpr int file_of_selector(char selector) {
  return selector == catalogue::kFirstFileSelector ? 0 : 1;
}
// The selector a writer gives a link to a file.
constexpr char selector_of_file(int file) {
  return file == 0 ? catalogue::kFirstFileSelector : catalogue::kSecondFileSelector;
}

// The characters of a link, held in place.
class LinkText {
 public:
  std::string_view view() const { return {chars_.data(), size_}; }

 private:
  friend class Link;
  std::array<char, catalogue::kLinkLength> chars_;
  std::uint8_t size_ = 0;
};

// A link as a writer makes it and a reader finds it: a selector and six
// digits, or the end of a chain. A value of eight bytes, read and written
// without the heap: the scan, the numbering and the copy take one per record.
class Link {
 public:
  // The selector and the last six digits of the number.
  constexpr Link(char selector, std::int64_t number)
      : Link(selector, static_cast<std::int32_t>(number % kDigitsWrap), kSixDigits) {
    assert(number >= 0);
  }
  static constexpr Link end_of_chain() { return Link('\0', -1, kSixDigits); }
  // The link to a place of six digits at most, with its file's selector.
  static constexpr Link to(const RecordPlace& place) {
    assert(place.record >= 0 && place.record <= catalogue::kHighestLinkNumber);
    return Link(selector_of_file(place.file), static_cast<std::int32_t>(place.record), kSixDigits);
  }

  // The link a text holds when it is a selector and six digits, or "END";
  // nothing for any other text (place_of_link reads those).
  static std::optional<Link> read(std::string_view text) {
    if (const std::int32_t number = six_digits_after_selector(text); number >= 0) {
      return Link(text[0], number, kSixDigits);
    }
    if (text == catalogue::kEndOfChain) return end_of_chain();
    return std::nullopt;
  }

  bool ends_chain() const { return number_ < 0; }
  char selector() const { return selector_; }
  std::int32_t number() const { return number_; }
  // A selector of either file (never the end): the text a writer gives the
  // place it names.
  bool is_plain() const {
    return selector_ == catalogue::kFirstFileSelector ||
           selector_ == catalogue::kSecondFileSelector;
  }
  RecordPlace place() const {
    assert(!ends_chain());
    return {file_of_selector(selector_), number_};
  }

  // The link's characters into exactly as many (seven, or three for "END").
  void write(std::span<char> into) const {
    if (ends_chain()) {
      assert(into.size() == catalogue::kEndOfChain.size());
      std::memcpy(into.data(), catalogue::kEndOfChain.data(), catalogue::kEndOfChain.size());
      return;
    }
    assert(into.size() == static_cast<std::size_t>(catalogue::kLinkLength));
    spell(into.data());
  }
  LinkText text() const {
    LinkText text;
    if (ends_chain()) {
      text.size_ = static_cast<std::uint8_t>(catalogue::kEndOfChain.size());
      std::memcpy(text.chars_.data(), catalogue::kEndOfChain.data(), text.size_);
    } else {
      text.size_ = catalogue::kLinkLength;
      spell(text.chars_.data());
    }
    return text;
  }

  // A selector and a number of six digits at most into seven characters,
  // zeros first. Every new link of the numbering and the copy is spelt here.
  static void spell_plain(char selector, std::int32_t number, char* into) {
    into[0] = selector;
    spell_six_digits(number, into + 1);
  }
  // The six digits alone, for the copy, which keeps the selector as read:
  // two triples taken whole from a table of the thousand, instead of three
  // pairs from a table of the hundred, one division fewer.
  static void spell_six_digits(std::int32_t number, char* into) {
    static constexpr auto kTriples = [] {
      std::array<char, 3000> triples{};
      for (int n = 0; n < 1000; ++n) {
        triples[static_cast<std::size_t>(3 * n)] = static_cast<char>('0' + n / 100);
        triples[static_cast<std::size_t>(3 * n + 1)] = static_cast<char>('0' + n / 10 % 10);
        triples[static_cast<std::size_t>(3 * n + 2)] = static_cast<char>('0' + n % 10);
      }
      return triples;
    }();
    assert(number >= 0 && number <= catalogue::kHighestLinkNumber);
    const auto n = static_cast<std::uint32_t>(number);
    const std::uint32_t high = n / 1000;
    std::memcpy(into, kTriples.data() + 3 * high, 3);
    std::memcpy(into + 3, kTriples.data() + 3 * (n - high * 1000), 3);
  }

  friend bool operator==(const Link&, const Link&) = default;

  // The record number of a text of a selector and six digits, without the
  // conversion through a decimal; -1 for any other text. The six digits are
  // taken side by side, eight bytes at a time, rather than one after the
  // other: every link of the scan and the copy comes here.
  static std::int32_t six_digits_after_selector(std::string_view text);

 private:
  static constexpr std::int64_t kDigitsWrap = 1000000;
  // A number known to have six digits at most, or -1 for the end.
  struct SixDigits {};
  static constexpr SixDigits kSixDigits{};
  constexpr Link(char selector, std::int32_t number, SixDigits)
      : selector_(selector), number_(number) {}

  void spell(char* into) const { spell_plain(selector_, number_, into); }

  char selector_;
  std::int32_t number_;  // -1: the end of a chain
};
static_assert(sizeof(Link) == 8);

inline std::int32_t Link::six_digits_after_selector(std::string_view text) {
  static_assert(catalogue::kLinkDigits == 6);
  if (text.size() != static_cast<std::size_t>(catalogue::kLinkLength)) return -1;
  if constexpr (std::endian::native != std::endian::little) {
    std::int32_t number = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      number = number * 10 + (text[i] - '0');
    }
    return number;
  }
  // Byte k of `bytes` is the text's character k + 1; the top two are zero.
  // Read as four characters and two, in registers.
  std::uint32_t first_four;
  std::uint16_t last_two;
  std::memcpy(&first_four, text.data() + 1, sizeof first_four);
  std::memcpy(&last_two, text.data() + 5, sizeof last_two);
  const std::uint64_t bytes = first_four | std::uint64_t{last_two} << 32;
  constexpr std::uint64_t kHighBits = 0x0000808080808080u;
  // A byte is a digit when it is below 0x80, not above "9" (adding 0x46
  // leaves its high bit clear) and not below "0" (taking 0x30 away leaves
  // it clear too; a byte below borrows, but sets its own high bit).
  const std::uint64_t digits = bytes - 0x0000303030303030u;
  if (((bytes | (bytes + 0x0000464646464646u) | digits) & kHighBits) != 0) return -1;
  // Pairs of digits side by side (each at most 99, no byte overflows), one
  // in each sixteen bits; then the first two pairs as one number of four
  // digits in the second sixteen bits (at most 9 999, and the first pair
  // below carries nothing into them), and the last pair after it.
  const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x000000FF00FF00FFu;
  const std::uint64_t four_digits = (pairs * (1 + (100u << 16)) >> 16) & 0xFFFF;
  return static_cast<std::int32_t>(four_digits * 100 + (pairs >> 32));
}

// Whether two texts are the same, as the mark rules and the verification
// compare links and marks: nearly every one is seven characters, compared
// as two words of four that overlap by one, instead of through a call.
inline bool same_link_text(std::string_view a, std::string_view b) {
  static_assert(catalogue::kLinkLength == 7);
  if (a.size() != b.size()) return false;
  if (a.size() != static_cast<std::size_t>(catalogue::kLinkLength)) return a == b;
  std::uint32_t a_front, a_back, b_front, b_back;
  std::memcpy(&a_front, a.data(), sizeof a_front);
  std::memcpy(&a_back, a.data() + 3, sizeof a_back);
  std::memcpy(&b_front, b.data(), sizeof b_front);
  std::memcpy(&b_back, b.data() + 3, sizeof b_back);
  return ((a_front ^ b_front) | (a_back ^ b_back)) == 0;
}

// The place any text names as a link, as the purge reads it: the selector's
// file; the record is the value of the characters after the selector (at
// most eight of them), rounded, and 0 when there is none or it is below 1.
RecordPlace place_of_link(std::string_view text);
// Its way for a text that is not a selector and six digits.
RecordPlace place_of_odd_link(std::string_view text);

inline RecordPlace place_of_link(std::string_view text) {
  if (const std::int32_t number = Link::six_digits_after_selector(text); number >= 0) {
    return {file_of_selector(text[0]), number};
  }
  return place_of_odd_link(text);
}

// A text that ends in "END" without being it: the copy would take it for the
// end of the chain and the walk for a record, so it leads nowhere.
inline bool ends_like_end_of_chain(std::string_view text) {
  return text.size() > catalogue::kEndOfChain.size() && text.ends_with(catalogue::kEndOfChain);
}

// The name of a place in messages and the archive: the link to it, or where
// the record needs more than six digits its selector and all of them, though
// no link can name it then.
std::string link_naming(const RecordPlace& place);

}  // namespace krz
