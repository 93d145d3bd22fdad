// The station's files and the construction and reading of transaction links.
#include "datafiles/catalogue.hpp"

#include "values/decimal_whole.hpp"

namespace krz::catalogue {

std::optional<DataFile> find_file(std::string_view bare_name) {
  for (const DataFile& file : kAllFiles) {
    if (file.name == bare_name) return file;
  }
  return std::nullopt;
}

Decimal link_record_number(StrArg link) {
  return text_to_decimal(mid_view(link.view(), 2, 8));
}

// The text of a whole number that is not negative is its digits, so the six
// are those of the value modulo a million, zeros first: written directly
// for every record number and counter.
TempString six_digits(Decimal record_number) {
  if (const auto value = whole::value_of(decimal_normalise(record_number)); value && *value >= 0) {
    char digits[kLinkDigits];
    std::int64_t rest = *value;
    for (int i = kLinkDigits - 1; i >= 0; --i, rest /= 10) {
      digits[i] = static_cast<char>('0' + rest % 10);
    }
    return make_temp({digits, sizeof digits});
  }
  static const ConstString kZeros("000000");
  return rt_right(rt_concat(kZeros, decimal_to_text(record_number)), kLinkDigits);
}

TempString make_link(StrArg selector, Decimal record_number) {
  return rt_concat(std::move(selector), six_digits(record_number));
}

}  // namespace krz::catalogue
