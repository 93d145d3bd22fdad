// The station's files and the construction and reading of transaction links.
#include "datafiles/catalogue.hpp"

namespace krz::catalogue {

std::optional<DataFile> find_file(std::string_view bare_name) {
  for (const DataFile& file : kAllFiles) {
    if (file.name == bare_name) return file;
  }
  return std::nullopt;
}

Decimal link_record_number(StrArg link) {
  return text_to_decimal(rt_mid(std::move(link), 2, 8));
}

TempString six_digits(Decimal record_number) {
  static const ConstString kZeros("000000");
  return rt_right(rt_concat(kZeros, decimal_to_text(record_number)), kLinkDigits);
}

TempString make_link(StrArg selector, Decimal record_number) {
  return rt_concat(std::move(selector), six_digits(record_number));
}

}  // namespace krz::catalogue
