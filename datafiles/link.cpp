// Transaction links: the slow ways of reading and writing one, for the texts
// and numbers that are not a selector and six digits.
#include "datafiles/link.hpp"

#include "values/decimal_whole.hpp"

namespace krz {

RecordPlace place_of_odd_link(std::string_view text) {
  const std::int32_t record =
      decimal_to_long(text_to_decimal(text.empty() ? text : text.substr(1, 8)));
  return {file_of_selector(text.empty() ? '\0' : text[0]), record < 1 ? 0 : record};
}

std::string link_naming(const RecordPlace& place) {
  if (place.record <= catalogue::kHighestLinkNumber) {
    return std::string(Link::to(place).text().view());
  }
  return selector_of_file(place.file) + std::to_string(place.record);
}

namespace catalogue {

// The text of a whole number that is not negative is its digits, so the six
// are those of the value modulo a million, zeros first: written directly
// for every record number and counter.
TempString six_digits(Decimal record_number) {
  if (const auto value = whole::value_of(decimal_normalise(record_number)); value && *value >= 0) {
    char link[kLinkLength];
    Link(kFirstFileSelector, *value).write(link);
    return make_temp({link + 1, kLinkDigits});
  }
  static const ConstString kZeros("000000");
  return rt_right(rt_concat(kZeros, decimal_to_text(record_number)), kLinkDigits);
}

}  // namespace catalogue
}  // namespace krz
