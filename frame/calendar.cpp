#include "frame/calendar.h"

#include <cmath>
#include <ctime>

#include "frame/constants.h"
#include "frame/status.h"

namespace zelt {

int to_day_number(int day, int month, int year) noexcept {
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

CalendarDate from_day_number(int j) noexcept {
  const int h = (4 * j - 6884477) / 146097;  // 6884477 = 4 * 1721119 + 1
  const int d = (4 * j - 6884477 - 146097 * h) / 4;
  const int y = (4 * d + 3) / 1461;
  const int e = (4 * d + 7 - 1461 * y) / 4;
  const int mm = (5 * e - 3) / 153;
  CalendarDate out{};
  out.day = (5 * e - 3 - 153 * mm + 5) / 5;
  out.year = 100 * h + y;
  if (mm < 10) {
    out.month = mm + 3;
  } else {
    out.month = mm - 9;
    out.year += 1;
  }
  return out;
}

int day_of(int j) noexcept { return from_day_number(j).day; }
int month_of(int j) noexcept { return from_day_number(j).month; }
int year_of(int j) noexcept { return from_day_number(j).year; }

namespace {

bool is_leap_year(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int add_months(int j, int n) noexcept {
  const CalendarDate date = from_day_number(j);
  int day = date.day;
  // k = floor((month + n) / 12), taken as the floor of a product with the stored 1/12,
  // which is exact for every integer sum.
  const int sum = date.month + n;
  const int k = static_cast<int>(std::floor(sum * kOneTwelfth));
  int month = sum - 12 * k;  // 0..11
  int year = date.year + k;
  if (month == 0) {
    month = 12;
    year -= 1;
  }
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) day = 30;
  if (month == 2 && day > 28) day = is_leap_year(year) ? 29 : 28;
  return to_day_number(day, month, year);
}

DayReading day_number_at(std::time_t now) noexcept {
  constexpr DayReading kNoDate{kOutOfDomain, 0};
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return kNoDate;  // reentrant: safe for threads
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 1 || year > 9999) return kNoDate;
  return DayReading{kOk, to_day_number(local.tm_mday, local.tm_mon + 1, static_cast<int>(year))};
}

DayReading today_day_number() noexcept {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return DayReading{kOutOfDomain, 0};
  return day_number_at(now);
}

}  // namespace zelt
