// The string constants of the purge run, in the program's constant data.
#pragma once

#include "values/string_value.hpp"

namespace krz::constants {

const ConstString& no_link();                // "0000000"
const ConstString& end_of_chain();           // "END"
const ConstString& first_selector();         // "0"
const ConstString& second_selector();        // "1"
const ConstString& selector_text(int file);  // the file's: first or second
const ConstString& deleted_patient();        // "*"

}  // namespace krz::constants
