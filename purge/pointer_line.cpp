// The POINTER line formed in place: the record in its text form, each link
// in double quotes with an inner quote doubled, commas between, a line
// break after.
#include "purge/pointer_line.hpp"

#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "datafiles/catalogue.hpp"
#include "values/decimal_whole.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

// Room for the record and four links of a link's length, every character a
// doubled quote at the worst.
constexpr std::size_t kLongestLink = catalogue::kLinkLength;
constexpr std::size_t kLongestLine = kLongestDecimalText + 4 * (1 + 2 + 2 * kLongestLink) + 1;

// Whether a link's seven characters hold a quote: two words of four
// overlapping in the middle, each byte compared at once.
bool holds_quote(const char* link) {
  static_assert(kLongestLink == 7);
  constexpr std::uint32_t kOnes = 0x01010101, kHighBits = 0x80808080;
  constexpr std::uint32_t kQuotes = kOnes * static_cast<std::uint8_t>('"');
  std::uint32_t first, last;
  std::memcpy(&first, link, sizeof first);
  std::memcpy(&last, link + 3, sizeof last);
  const auto has_zero_byte = [](std::uint32_t word) {
    return ((word - kOnes) & ~word & kHighBits) != 0;
  };
  return has_zero_byte(first ^ kQuotes) || has_zero_byte(last ^ kQuotes);
}

char* put_quoted(char* at, std::string_view text) {
  *at++ = '"';
  for (const char c : text) {
    *at++ = c;
    if (c == '"') *at++ = '"';
  }
  *at++ = '"';
  return at;
}

bool fit(const PatientLinks& links) {
  return links.head.size() <= kLongestLink && links.tail.size() <= kLongestLink &&
         links.master_mark.size() <= kLongestLink && links.dates_mark.size() <= kLongestLink;
}

// The bytes of a link's seven characters that are quotes, the high bit of
// each set, and maybe of a byte above one: two words of four, overlapping in
// the middle.
std::uint32_t quote_bits(const char* link) {
  static_assert(kLongestLink == 7);
  constexpr std::uint32_t kOnes = 0x01010101;
  constexpr std::uint32_t kQuotes = kOnes * static_cast<std::uint8_t>('"');
  std::uint32_t first, last;
  std::memcpy(&first, link, sizeof first);
  std::memcpy(&last, link + 3, sizeof last);
  first ^= kQuotes;
  last ^= kQuotes;
  return ((first - kOnes) & ~first) | ((last - kOnes) & ~last);
}

// Whether every link is of a link's length and none holds a quote, as the
// numbering writes nearly every line.
bool plain_links(const PatientLinks& links) {
  constexpr std::uint32_t kHighBits = 0x80808080;
  if ((links.head.size() ^ kLongestLink) | (links.tail.size() ^ kLongestLink) |
      (links.master_mark.size() ^ kLongestLink) | (links.dates_mark.size() ^ kLongestLink)) {
    return false;
  }
  return ((quote_bits(links.head.data()) | quote_bits(links.tail.data()) |
           quote_bits(links.master_mark.data()) | quote_bits(links.dates_mark.data())) &
          kHighBits) == 0;
}

// ',"', a plain link's seven characters and '"'.
char* put_plain_link(char* at, const char* link) {
  std::memcpy(at, ",\"", 2);
  std::memcpy(at + 2, link, kLongestLink);
  at[2 + kLongestLink] = '"';
  return at + 3 + kLongestLink;
}

// The line after the record's text for plain links, the line break included.
char* put_plain_links(char* at, const PatientLinks& links) {
  at = put_plain_link(at, links.head.data());
  at = put_plain_link(at, links.tail.data());
  at = put_plain_link(at, links.master_mark.data());
  at = put_plain_link(at, links.dates_mark.data());
  *at++ = '\n';
  return at;
}

// The line after the record's text, which `line` holds up to `at`; false
// when the file takes no line.
bool write_links(Channels& channels, char* line, char* at, const PatientLinks& links) {
  if (plain_links(links)) {
    at = put_plain_links(at, links);
    return channels.write_line(catalogue::kPointer.channel,
                               {line, static_cast<std::size_t>(at - line)});
  }
  for (const std::string_view text :
       {links.head, links.tail, links.master_mark, links.dates_mark}) {
    if (text.size() == kLongestLink && !holds_quote(text.data())) {
      // A link as the numbering writes it: its bytes at once.
      at[0] = ',';
      at[1] = '"';
      std::memcpy(at + 2, text.data(), kLongestLink);
      at[2 + kLongestLink] = '"';
      at += 3 + kLongestLink;
      continue;
    }
    *at++ = ',';
    at = put_quoted(at, text);
  }
  *at++ = '\n';
  return channels.write_line(catalogue::kPointer.channel,
                             {line, static_cast<std::size_t>(at - line)});
}

}  // namespace

void write_pointer_line(Channels& channels, const Decimal& pmas_record, const PatientLinks& links) {
  if (fit(links)) {
    char line[kLongestLine];
    if (write_links(channels, line, put_decimal_text(pmas_record, line), links)) return;
  }
  channels.write(catalogue::kPointer.channel, catalogue::kPointerLayout,
                 {pmas_record, make_temp(links.head), make_temp(links.tail),
                  make_temp(links.master_mark), make_temp(links.dates_mark)});
}

// A whole number's text form is its digits, "-" before a negative one.
void write_pointer_line(Channels& channels, std::int32_t pmas_record, const PatientLinks& links) {
  if (fit(links)) {
    char line[kLongestLine];
    char* const at = std::to_chars(line, line + kLongestDecimalText, pmas_record).ptr;
    if (write_links(channels, line, at, links)) return;
  }
  write_pointer_line(channels, whole::from_value(pmas_record), links);
}

void write_pointer_line(Channels& channels, std::int32_t pmas_record, std::uint64_t packed_digits,
                        const PatientLinks& links) {
  if (packed_digits >> 32 != 0 || !fit(links)) {
    write_pointer_line(channels, pmas_record, links);
    return;
  }
  char line[kLongestLine];
  if (write_links(channels, line, put_packed_record(line, packed_digits), links)) return;
  write_pointer_line(channels, whole::from_value(pmas_record), links);
}

// Each digit spread to a byte of its own, the first digit first, made a
// character at once; the digits the number has are the last of the eight.
char* put_packed_record(char* at, std::uint64_t packed_digits) {
  assert(packed_digits != 0 && packed_digits >> 32 == 0);
  std::uint64_t bytes = packed_digits;
  bytes = (bytes | bytes << 16) & 0x0000FFFF0000FFFFu;
  bytes = (bytes | bytes << 8) & 0x00FF00FF00FF00FFu;
  bytes = (bytes | bytes << 4) & 0x0F0F0F0F0F0F0F0Fu;
  bytes |= 0x3030303030303030u;
  const int count = (std::bit_width(packed_digits) + 3) / 4;
  if constexpr (std::endian::native == std::endian::little) {
    bytes = __builtin_bswap64(bytes) >> 8 * (8 - count);
  } else {
    bytes <<= 8 * (8 - count);
  }
  std::memcpy(at, &bytes, sizeof bytes);
  return at + count;
}

}  // namespace krz
