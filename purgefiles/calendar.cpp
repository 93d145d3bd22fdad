// Calendar arithmetic: month and year lengths, leap years, day counts. All
// quantities are 16-bit signed, as the status file's dates have always been
// counted.
#include "purgefiles/calendar.hpp"

#include "values/decimal.hpp"

namespace krz {
namespace {

// 16-bit signed arithmetic: sums wrap as the counts always have.
std::int16_t wrap16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

struct DateFields {
  std::int16_t month;
  std::int16_t day;
  std::int16_t year;
};

// Month from the left end, year from the right end, day from characters 3-4:
// a text of another length still yields three numbers.
DateFields cut_fields(const StringVar& date) {
  return {str_to_int(rt_left(date, 2)), str_to_int(rt_mid(date, 3, 2)),
          str_to_int(rt_right(date, 2))};
}

std::int16_t year_of(const StringVar& date) {
  return str_to_int(rt_right(date, 2));
}

// A two-digit year is a leap year when year / 4 is a whole number (00 is one);
// the test is made in Decimal arithmetic.
bool is_leap_year(std::int16_t year) {
  Decimal quotient = decimal_divide(decimal_from_integer(year), decimal_from_integer(4));
  return decimal_equal(quotient, decimal_integer_part(quotient)) != kFalse;
}

std::int16_t month_length(std::int16_t month, std::int16_t year) {
  switch (month) {
    case 2:
      return is_leap_year(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;  // 1, 3, 5, 7, 8, 10, 12 and any number above 12
  }
}

std::int16_t year_length(std::int16_t year) {
  return is_leap_year(year) ? 366 : 365;
}

std::int16_t day_of_year(const StringVar& date) {
  DateFields f = cut_fields(date);
  if (f.month == 1) return f.day;
  std::int16_t sum = 0;
  for (int m = 1; m <= f.month - 1; ++m)
    sum = wrap16(sum + month_length(static_cast<std::int16_t>(m), f.year));
  return wrap16(sum + f.day);
}

// Holds a string argument for the length of a computation that reads it
// several times, releasing a temporary at the end.
StringVar hold(StrArg s) {
  StringVar held;
  rt_let(held, std::move(s));
  return held;
}

}  // namespace

std::int16_t day_of_year(StrArg date) {
  return day_of_year(hold(std::move(date)));
}

std::int16_t days_between(StrArg first_date, StrArg second_date) {
  StringVar first = hold(std::move(first_date));
  StringVar second = hold(std::move(second_date));
  std::int16_t y1 = year_of(first);
  std::int16_t y2 = year_of(second);
  if (y1 == y2) return wrap16(day_of_year(second) - day_of_year(first));

  // The whole years strictly between; none when y2 is smaller than y1.
  std::int16_t years_between = 0;
  if (y2 - y1 != 1) {
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
      years_between = wrap16(years_between + year_length(static_cast<std::int16_t>(y)));
    }
  }
  return wrap16(year_length(y1) - day_of_year(first) + day_of_year(second) + years_between);
}

std::int16_t days_counted(StrArg last_full_purge, StrArg today) {
  const std::int16_t days = days_between(std::move(last_full_purge), std::move(today));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(days) + 1u);
}

bool full_purge_due(std::int16_t days_counted, std::int16_t interval) {
  return days_counted >= interval;
}

bool is_calendar_date(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto field = [&](std::size_t at) {
    return static_cast<std::int16_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
  };
  const std::int16_t month = field(0), day = field(2), year = field(4);
  return month >= 1 && month <= 12 && day >= 1 && day <= month_length(month, year);
}

}  // namespace krz
