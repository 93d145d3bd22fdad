// The string constants of the purge run.
#include "purge/constants.hpp"

#include "datafiles/catalogue.hpp"

namespace krz::constants {

const ConstString& no_link() {
  static const ConstString text(catalogue::kNoLink);
  return text;
}
const ConstString& end_of_chain() {
  static const ConstString text(catalogue::kEndOfChain);
  return text;
}
const ConstString& first_selector() {
  static const ConstString text("0");
  return text;
}
const ConstString& second_selector() {
  static const ConstString text("1");
  return text;
}
const ConstString& deleted_patient() {
  static const ConstString text("*");
  return text;
}
const ConstString& mark_mode_none() {
  return first_selector();
}
const ConstString& mark_mode_master() {
  return second_selector();
}
const ConstString& mark_mode_both() {
  static const ConstString text("2");
  return text;
}

}  // namespace krz::constants
