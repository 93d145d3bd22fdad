// The POINTER line formed in place: the record in its text form, each link
// in double quotes with an inner quote doubled, commas between, a line
// break after.
#include "purge/pointer_line.hpp"

#include <cstring>

#include "datafiles/catalogue.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

// Room for the record and four links of a link's length, every character a
// doubled quote at the worst.
constexpr std::size_t kLongestLink = catalogue::kLinkLength;
constexpr std::size_t kLongestLine = kLongestDecimalText + 4 * (1 + 2 + 2 * kLongestLink) + 1;

char* put_quoted(char* at, std::string_view text) {
  *at++ = '"';
  if (text.size() == kLongestLink && std::memchr(text.data(), '"', kLongestLink) == nullptr) {
    // A link as the numbering writes it: its bytes at once.
    std::memcpy(at, text.data(), kLongestLink);
    at += kLongestLink;
  } else {
    for (const char c : text) {
      *at++ = c;
      if (c == '"') *at++ = '"';
    }
  }
  *at++ = '"';
  return at;
}

}  // namespace

void write_pointer_line(Channels& channels, const Decimal& pmas_record, const PatientLinks& links) {
  const std::string_view texts[] = {links.head, links.tail, links.master_mark, links.dates_mark};
  bool fits = true;
  for (const std::string_view text : texts) fits = fits && text.size() <= kLongestLink;
  if (fits) {
    char line[kLongestLine];
    char* at = put_decimal_text(pmas_record, line);
    for (const std::string_view text : texts) {
      *at++ = ',';
      at = put_quoted(at, text);
    }
    *at++ = '\n';
    if (channels.write_line(catalogue::kPointer.channel,
                            {line, static_cast<std::size_t>(at - line)})) {
      return;
    }
  }
  channels.write(catalogue::kPointer.channel, catalogue::kPointerLayout,
                 {pmas_record, make_temp(links.head), make_temp(links.tail),
                  make_temp(links.master_mark), make_temp(links.dates_mark)});
}

}  // namespace krz
