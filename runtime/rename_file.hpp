// The rename that gives a new transaction file the name of the old one,
// never replacing a file that still bears that name.
#pragma once

#include <cstdint>

#include "values/string_value.hpp"

namespace krz {

// Renames old_name to new_name without replacing anything: -1 on success,
// "FR" when new_name exists or access is denied, 0 on any other refusal.
std::int16_t rename_file(StrArg new_name, StrArg old_name);

}  // namespace krz
