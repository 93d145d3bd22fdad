// Calendar arithmetic on MMDDYY dates with two-digit years: the day of the
// year and the signed count of days between two dates.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/string_value.hpp"

namespace krz {

// The number of the date's day within its year (January 1 is day 1). Dates
// are not validated: whatever the fields hold is counted.
std::int16_t day_of_year(StrArg date);

// Days from the first date to the second, positive when the second is later.
// A second date with a different year counts as lying in a later year than
// the first, so the step from 99 to 00 is one year.
std::int16_t days_between(StrArg first_date, StrArg second_date);

// The days a run counts from the last full purge to today, both days
// included, in the run's 16-bit arithmetic; and whether they make the run a
// full purge: once they reach the interval.
std::int16_t days_counted(StrArg last_full_purge, StrArg today);
bool full_purge_due(std::int16_t days_counted, std::int16_t interval);

// Whether the text is a date the two functions above count correctly: six
// digits MMDDYY, month 1 to 12, day within that month, February 29 only in a
// leap year of the same rule. They count whatever they are given; the run
// checks its dates with this before it counts.
bool is_calendar_date(std::string_view text);

}  // namespace krz
