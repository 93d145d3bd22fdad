// Calendar arithmetic on MMDDYY dates with two-digit years: the day of the
// year and the signed count of days between two dates.
#pragma once

#include <cstdint>

#include "values/string_value.hpp"

namespace krz {

// The number of the date's day within its year (January 1 is day 1). Dates
// are not validated: whatever the fields hold is counted.
std::int16_t day_of_year(StrArg date);

// Days from the first date to the second, positive when the second is later.
// A second date with a different year counts as lying in a later year than
// the first, so the step from 99 to 00 is one year.
std::int16_t days_between(StrArg first_date, StrArg second_date);

}  // namespace krz
