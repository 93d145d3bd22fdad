// Day of the year and days between two MMDDYY dates, including the dates the
// status file may hold that are not valid calendar dates.
#include "purgefiles/calendar.hpp"

#include <gtest/gtest.h>

namespace krz {
namespace {

struct DayOfYearCase {
  const char* date;
  std::int16_t day;
};

TEST(Calendar, DayOfYear) {
  const DayOfYearCase cases[] = {
      {"011592", 15},  {"030192", 61},  {"030193", 60}, {"030100", 61},
      {"123192", 366}, {"123191", 365}, {"022993", 60}, {"000592", 5},
      {"131592", 381}, {"", 0},         {"0101", 1},  // short text: the year is cut from the right
                                                      // end (01)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_of_year(make_temp(c.date)), c.day) << c.date;
  }
}

struct DaysBetweenCase {
  const char* first;
  const char* second;
  std::int16_t days;
};

TEST(Calendar, DaysBetween) {
  const DaysBetweenCase cases[] = {
      {"060192", "060192", 0},   {"060192", "050192", -31}, {"123191", "010192", 1},
      {"112491", "112492", 366}, {"112492", "112493", 365}, {"010190", "010192", 730},
      {"123199", "010100", 1},   {"010198", "010100", 365}, {"060192", "060191", 365},
      {"112492", "120192", 7},   {"112592", "120192", 6},   {"112692", "120192", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_between(make_temp(c.first), make_temp(c.second)), c.days)
        << c.first << " -> " << c.second;
  }
}

TEST(Calendar, VariablesPassUnharmed) {
  StringVar first("010190");
  StringVar second("010192");
  EXPECT_EQ(days_between(first, second), 730);
  EXPECT_EQ(first.view(), "010190");
  EXPECT_EQ(second.view(), "010192");
}

}  // namespace
}  // namespace krz
