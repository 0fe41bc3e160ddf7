#include "frame/calendar.h"

#include <atomic>
#include <cstdint>
#include <ctime>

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

int MonthStepper::add(int n) const noexcept {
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

int add_months(int j, int n) noexcept { return MonthStepper(j).add(n); }

DayReading day_number_at(std::time_t now) noexcept {
  constexpr DayReading kNoDate{kOutOfDomain, 0};
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return kNoDate;  // reentrant: safe for threads
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 1 || year > 9999) return kNoDate;
  return DayReading{kOk, to_day_number(local.tm_mday, local.tm_mon + 1, static_cast<int>(year))};
}

namespace {

// The day of the last clock second converted, packed as (second << kDayBits) | day: a call in
// the same second reuses it rather than converting the time to the local date again. The
// conversion is a function of the second (and of the time-zone rules the process has loaded),
// so the day is the one the conversion would give. One word, so threads read a whole entry
// or the one before; 0 matches no second, as no day number is 0.
constexpr int kDayBits = 23;                         // day numbers of the years 1..9999 < 2^23
constexpr std::time_t kLastCachedSecond = 1LL << 40;  // about the year 36 800
std::atomic<std::uint64_t> last_second_day{0};

}  // namespace

DayReading today_day_number() noexcept {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return DayReading{kOutOfDomain, 0};
  if (now < 0 || now >= kLastCachedSecond) return day_number_at(now);
  constexpr std::uint64_t kDayMask = (std::uint64_t{1} << kDayBits) - 1;
  const std::uint64_t second = static_cast<std::uint64_t>(now) << kDayBits;
  const std::uint64_t seen = last_second_day.load(std::memory_order_relaxed);
  if ((seen & ~kDayMask) == second && (seen & kDayMask) != 0) {
    return DayReading{kOk, static_cast<int>(seen & kDayMask)};
  }
  const DayReading r = day_number_at(now);
  if (r.status == kOk) {
    last_second_day.store(second | static_cast<std::uint64_t>(r.day), std::memory_order_relaxed);
  }
  return r;
}

}  // namespace zelt
