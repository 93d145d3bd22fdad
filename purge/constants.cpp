// The string constants of the purge run.
#include "purge/constants.hpp"

#include "datafiles/catalogue.hpp"

namespace krz::constants {

// Builds each text from the catalogue on first use and keeps it in a function-local static, so
// later calls return the same object.
const ConstString& no_link() {
  static const ConstString text(catalogue::kNoLink);
  return text;
}
const ConstString& end_of_chain() {
  static const ConstString text(catalogue::kEndOfChain);
  return text;
}
const ConstString& first_selector() {
  // The selector is a single character, not a terminated string, so the view's length of 1 is
  // given explicitly.
  static const ConstString text(std::string_view(&catalogue::kTransactionFiles[0].selector, 1));
  return text;
}
const ConstString& second_selector() {
  static const ConstString text(std::string_view(&catalogue::kTransactionFiles[1].selector, 1));
  return text;
}
const ConstString& selector_text(int file) {
  // Any file number other than 0 selects the second text.
  return file == 0 ? first_selector() : second_selector();
}
const ConstString& deleted_patient() {
  static const ConstString text(catalogue::kDeletedPatient);
  return text;
}

}  // namespace krz::constants
