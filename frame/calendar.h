// Day numbers (Julian day numbers of the Gregorian calendar; 1 January 2000 is 2451545)
// and calendar arithmetic. All arithmetic is on 32-bit integers with truncating division.
#pragma once

#include <ctime>

namespace zelt {

struct CalendarDate {
  int day;    // 1..31
  int month;  // 1..12
  int year;   // in full
};

// Day numbers fold out-of-range days by the arithmetic: day 0 is the last day of the month
// before, 31 February 2003 is 3 March 2003. Exact inverse of from_day_number for years 1..9999.
int to_day_number(int day, int month, int year) noexcept;
CalendarDate from_day_number(int j) noexcept;
int day_of(int j) noexcept;
int month_of(int j) noexcept;
int year_of(int j) noexcept;

// The day n months after j (n may be negative). Day 31 becomes 30 in a 30-day month and
// days after 28 become the last day of February; no other day changes. Each call starts
// again from the day of the month of j.
int add_months(int j, int n) noexcept;

// add_months from one day j by many month counts: j is read into its calendar date once, and
// each step is then integer arithmetic on that date (a schedule steps all its dates back from
// its last payment day). add(n) is add_months(j, n) for every j and n.
class MonthStepper {
 public:
  explicit MonthStepper(int j) noexcept : from_(from_day_number(j)) {}
  int add(int n) const noexcept;

 private:
  CalendarDate from_;
};

// Gregorian leap years: divisible by 4 and not by 100, or divisible by 400.
inline bool is_leap_year(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int to_day_number(int day, int month, int year) noexcept {
  // The year is taken to begin on 1 March, so February's length is the last thing counted.
  int m = 0;
  int y = 0;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = year - 1;
  }
  const int h = y / 100;
  const int r = y % 100;
  return (146097 * h) / 4 + (1461 * r) / 4 + (153 * m + 2) / 5 + day + 1721119;
}

inline int MonthStepper::add(int n) const noexcept {
  int day = from_.day;
  // k = floor((month + n) / 12), the floor division, so sums below 1 step back across years.
  // Integer floor division gives the floor of sum times the stored 1/12 (0.08333333333333333)
  // for every sum a schedule can form (tests/frame/calendar_test.cpp checks each one).
  const int sum = from_.month + n;
  const int k = sum / 12 - (sum % 12 < 0 ? 1 : 0);
  int month = sum - 12 * k;  // 0..11
  int year = from_.year + k;
  if (month == 0) {
    month = 12;
    year -= 1;
  }
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) day = 30;
  if (month == 2 && day > 28) day = is_leap_year(year) ? 29 : 28;
  return to_day_number(day, month, year);
}

// A day number read from the clock; day is meaningful only when status is 0.
struct DayReading {
  int status;  // 0, or the out-of-domain status (-9) when no usable date could be read
  int day;
};

// The local calendar date of the time now as a day number (thread-safe local time).
// Special cases, each status -9 with day 0: the time-zone conversion fails (a time beyond
// what the platform converts), or the local date lies outside the years 1 to 9999, on which
// the calendar is exact (beyond the year 1.47 million to_day_number would overflow).
DayReading day_number_at(std::time_t now) noexcept;

// The system clock's time in whole seconds, as time() gives it; (time_t)-1 when it cannot be
// read. On Linux, the coarse real-time clock (the second of the last clock tick, which is what
// time() reads there).
std::time_t clock_second() noexcept;

// day_number_at of clock_second(); a clock that cannot be read ((time_t)-1) is status -9.
// Calls within one clock second share one conversion to the local date (the last second's
// day is kept), so a call costs a clock read. Only the exports (and a batch given no date)
// call this; pricing code takes today as an argument.
DayReading today_day_number() noexcept;

}  // namespace zelt
