// Day numbers and month arithmetic on the dates that exercise each rule.
#include "frame/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "frame/constants.h"

namespace zelt {
namespace {

TEST(DayNumber, KnownDates) {
  EXPECT_EQ(to_day_number(1, 1, 2000), 2451545);
  EXPECT_EQ(to_day_number(6, 3, 2002), 2452340);
  EXPECT_EQ(to_day_number(29, 2, 2004), 2453065);
  EXPECT_EQ(to_day_number(1, 3, 2004), 2453066);
  // Days beyond the month's end run on: 31 February 2003 is 3 March 2003.
  EXPECT_EQ(to_day_number(31, 2, 2003), 2452702);
  EXPECT_EQ(to_day_number(3, 3, 2003), 2452702);
  EXPECT_EQ(to_day_number(31, 2, 2004), to_day_number(2, 3, 2004));
  EXPECT_EQ(to_day_number(0, 3, 2003), to_day_number(28, 2, 2003));
}

TEST(DayNumber, InverseOverTheWholeRange) {
  const CalendarDate d = from_day_number(2451545);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.year, 2000);
  const int first = to_day_number(1, 1, 1);
  const int last = to_day_number(31, 12, 9999);
  for (int j = first; j <= last; j += 97) {
    const CalendarDate c = from_day_number(j);
    ASSERT_EQ(to_day_number(c.day, c.month, c.year), j) << "j = " << j;
  }
}

struct MonthCase {
  int day, month, year, n;
  int eday, emonth, eyear;
};

TEST(AddMonths, RulesTable) {
  //  from            n     expected
  const MonthCase cases[] = {
      {15, 12, 2002, 1, 15, 1, 2003},   {15, 1, 2003, -1, 15, 12, 2002},
      {15, 1, 2003, -13, 15, 12, 2001}, {31, 5, 2002, -3, 28, 2, 2002},
      {31, 5, 2002, -1, 30, 4, 2002},   {29, 2, 2004, -12, 28, 2, 2003},
      {31, 8, 2000, -6, 29, 2, 2000},   {31, 8, 2100, -6, 28, 2, 2100},
      {30, 4, 2002, 1, 30, 5, 2002},    {31, 1, 2003, 1, 28, 2, 2003},
      {31, 1, 2004, 1, 29, 2, 2004},    {30, 8, 2002, -6, 28, 2, 2002},
      {31, 8, 2002, -2, 30, 6, 2002},   {31, 8, 2003, -6, 28, 2, 2003},
      {31, 8, 2003, -12, 31, 8, 2002},  {15, 6, 2003, -18, 15, 12, 2001},
      {15, 6, 2003, 30, 15, 12, 2005},
  };
  for (const MonthCase& c : cases) {
    EXPECT_EQ(add_months(to_day_number(c.day, c.month, c.year), c.n),
              to_day_number(c.eday, c.emonth, c.eyear))
        << c.day << "/" << c.month << "/" << c.year << " + " << c.n << " months";
  }
}

TEST(AddMonths, ZeroMonthsIsIdentity) {
  for (int j = to_day_number(1, 1, 1999); j <= to_day_number(31, 12, 2005); ++j) {
    ASSERT_EQ(add_months(j, 0), j);
  }
}

// add_months step by step as the calendar rules state it, with k the floor of (month + n)
// times the stored double 1/12: the reference the integer arithmetic of MonthStepper must
// equal on every date.
int add_months_by_stored_twelfth(int j, int n) {
  const CalendarDate date = from_day_number(j);
  int day = date.day;
  const int sum = date.month + n;
  const int k = static_cast<int>(std::floor(sum * kOneTwelfth));
  int month = sum - 12 * k;
  int year = date.year + k;
  if (month == 0) {
    month = 12;
    year -= 1;
  }
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) day = 30;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day > 28) day = leap ? 29 : 28;
  return to_day_number(day, month, year);
}

// add_months depends on j only through its calendar date, and the integer floor division
// replaces only k, a function of month + n. So two sweeps prove it equal to the reference
// wherever schedules use it: every month + n a schedule can form (every month, each day class
// that a clamp treats apart, n from 0 back past the most months a schedule may step, 26 072
// by its count's bound, and forward three years), and every day of the years 1 to 9999 at
// the schedules' steps.
TEST(AddMonths, EqualsTheStoredTwelfthRuleOnEveryScheduleStep) {
  constexpr int kLongestBack = 26100;  // kMaxScheduleDays / 28 + 1 months, with room
  for (int year : {2003, 2004, 2100, 2000}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 15, 28, 29, 30, 31}) {
        const int j = to_day_number(day, month, year);
        if (day_of(j) != day) continue;  // not a date of that month
        const MonthStepper from_j(j);
        for (int n = -kLongestBack; n <= 36; ++n) {
          const int expected = add_months_by_stored_twelfth(j, n);
          if (from_j.add(n) != expected || add_months(j, n) != expected) {
            FAIL() << day << "/" << month << "/" << year << " + " << n
                   << " months: " << from_j.add(n) << " and " << add_months(j, n) << ", expected "
                   << expected;
          }
        }
      }
    }
  }
  const int first = to_day_number(1, 1, 1);
  const int last = to_day_number(31, 12, 9999);
  for (int j = first; j <= last; ++j) {
    const MonthStepper from_j(j);
    for (int n : {0, -1, -3, -6, -12, 1, 12}) {
      const int expected = add_months_by_stored_twelfth(j, n);
      if (from_j.add(n) != expected) {
        FAIL() << "day " << j << " + " << n << " months: " << from_j.add(n) << ", expected "
               << expected;
      }
    }
  }
}

TEST(TodayDayNumber, IsTheLocalCalendarDate) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int expected = to_day_number(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    const DayReading got = today_day_number();
    const std::time_t after = std::time(nullptr);
    std::tm local_after{};
    localtime_r(&after, &local_after);
    if (local_after.tm_mday != local.tm_mday) continue;  // crossed midnight: read again
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.day, expected);
    return;
  }
}

// Run by CTest with the clock started two seconds before local midnight and running twenty
// times fast (ZELT_CLOCK_AT_MIDNIGHT set; skipped otherwise): the day kept for a clock second
// never outlives it, so every reading is the local date of its second, and the date moves
// once, at midnight.
TEST(TodayDayNumber, FollowsTheClockAcrossMidnight) {
  if (std::getenv("ZELT_CLOCK_AT_MIDNIGHT") == nullptr) GTEST_SKIP() << "run under faketime";
  const int first = today_day_number().day;
  int last = first;
  for (long pass = 0; pass < 100000000 && last == first; ++pass) {
    const std::time_t before = clock_second();  // the clock the library reads
    const DayReading got = today_day_number();
    if (clock_second() != before) continue;  // the second changed during the call
    const DayReading expected = day_number_at(before);
    ASSERT_EQ(got.status, expected.status) << "second " << before;
    ASSERT_EQ(got.day, expected.day) << "second " << before;
    last = got.day;
  }
  EXPECT_EQ(last, first + 1) << "the date read " << first << " and then " << last;
}

// A clock with no usable date is a failure, never a day number: a time the time-zone
// conversion refuses (localtime_r fails), a local year past 9999 (up to the year 1.47
// million, where to_day_number would overflow, and beyond) or before the year 1. The last
// and first days of the calendar's range are read.
TEST(TodayDayNumber, ClockWithoutUsableDateIsOutOfDomain) {
  constexpr std::time_t kDay = 86400;
  const struct Case {
    const char* what;
    std::time_t now;
    int status;
  } cases[] = {
      {"2^62 s: localtime_r fails", std::time_t{1} << 62, -9},
      {"year 1.47 million", std::time_t{46388000000000}, -9},
      {"year 10001", std::time_t{253434211200} + 2 * kDay, -9},
      {"year -1", std::time_t{-62198755200}, -9},
      {"25 December 2025", std::time_t{1766620800}, 0},
  };
  for (const Case& c : cases) {
    const DayReading r = day_number_at(c.now);
    EXPECT_EQ(r.status, c.status) << c.what << ": day " << r.day;
    if (c.status != 0) {
      EXPECT_EQ(r.day, 0) << c.what;
    }
  }
  // Noon on 31 December 9999 and on 1 January of the year 1, in whatever zone this runs.
  for (const CalendarDate d : {CalendarDate{31, 12, 9999}, CalendarDate{1, 1, 1}}) {
    std::tm noon{};
    noon.tm_year = d.year - 1900;
    noon.tm_mon = d.month - 1;
    noon.tm_mday = d.day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const DayReading r = day_number_at(std::mktime(&noon));
    EXPECT_EQ(r.status, 0) << "year " << d.year;
    EXPECT_EQ(r.day, to_day_number(d.day, d.month, d.year)) << "year " << d.year;
  }
}

}  // namespace
}  // namespace zelt
