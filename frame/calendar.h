// Day numbers (Julian day numbers of the Gregorian calendar; 1 January 2000 is 2451545)
// and calendar arithmetic. All arithmetic is on 32-bit integers with truncating division.
#pragma once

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

// Today's date in the machine's local time zone as a day number (thread-safe local time).
// Only the exports call this; pricing code takes today as an argument.
int today_day_number() noexcept;

}  // namespace zelt
