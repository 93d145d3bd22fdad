// Reading the dates of the mode decision with krz's own calendar.
#include "purge_dates.hpp"

#include "purgefiles/calendar.hpp"
#include "values/string_value.hpp"

namespace krzdata {
namespace {

// Works on the character codes without checking them, so text must hold digits at at and at + 1.
// The functions below ensure this by calling purge_lies_after_today before they read a year
// themselves.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The year, then the day within it: MMDDYY compared as YYMMDD.
int year_of(std::string_view date) {
  return two_digits(date, 4);
}
// Month times 100 plus day keeps calendar order within a year, though it is no day count: "013192"
// gives 131 and "020192" gives 201.
int month_day_of(std::string_view date) {
  return two_digits(date, 0) * 100 + two_digits(date, 2);
}

}  // namespace

// False also when either date is no calendar date, so both message functions then return nothing.
bool purge_lies_after_today(std::string_view last_purge, std::string_view today) {
  if (!krz::is_calendar_date(last_purge) || !krz::is_calendar_date(today)) return false;
  const int years_later = year_of(last_purge) - year_of(today);
  if (years_later == 0) return month_day_of(last_purge) > month_day_of(today);
  // Years have two digits, so a lead of 50 or more is not taken as later: a purge in 99 with today
  // in 00 differs by 99 and counts as past, while 93 against 92 differs by 1 and lies after.
  return years_later > 0 && years_later < 50;
}

std::optional<std::string> purge_after_today_sentence(std::string_view last_purge,
                                                      std::string_view today) {
  if (!purge_lies_after_today(last_purge, today)) return std::nullopt;
  const std::string lead = "The last full purge " + std::string(last_purge) + " lies after today " +
                           std::string(today) + ": krz ";
  if (year_of(last_purge) != year_of(today)) {
    return lead + "takes today for a day of a later year and counts from there.";
  }
  return lead +
         "counts the days backwards from a day still to come, and makes no full purge "
         "before the interval has passed after that day.";
}

std::optional<std::string> purge_after_today_notice(std::string_view last_purge,
                                                    std::string_view today, std::int16_t interval) {
  if (!purge_lies_after_today(last_purge, today)) return std::nullopt;
  // The count and the full or quick choice below come from krz's own functions, so the notice does
  // no day arithmetic itself.
  const std::int16_t days = krz::days_counted(krz::StringVar(last_purge), krz::StringVar(today));
  std::string text = "IFKRZ: the last full purge " + std::string(last_purge) +
                     " lies after today " + std::string(today) + ": the next run counts " +
                     std::to_string(days) + " days";
  if (year_of(last_purge) != year_of(today)) text += " (it takes today for a later year)";
  return text + " and makes a " + (krz::full_purge_due(days, interval) ? "full" : "quick") +
         " purge";
}

}  // namespace krzdata
