// The dates that decide a run's mode as an operator reads them: a last full
// purge in IFKRZ that lies after today makes krz count days that make no
// sense (a negative count, or a year taken for the next one), and check,
// preview and generate say so in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krzdata {

// Whether the last full purge lies after today, both calendar dates MMDDYY:
// a later day of the same year, or a year up to 49 later (the step from 99
// to 00 is one year forward, as krz counts it).
bool purge_lies_after_today(std::string_view last_purge, std::string_view today);

// preview's sentence on such dates, after the days counted; none when the
// dates are in order or are no dates.
std::optional<std::string> purge_after_today_sentence(std::string_view last_purge,
                                                      std::string_view today);

// check's notice on such dates, with what the next run counts and which
// purge it makes; none when the dates are in order or are no dates.
std::optional<std::string> purge_after_today_notice(std::string_view last_purge,
                                                    std::string_view today, std::int16_t interval);

}  // namespace krzdata
