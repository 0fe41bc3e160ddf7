#include "frame/calendar.h"

#include <atomic>
#include <cstdint>
#include <ctime>

#include "frame/status.h"

namespace zelt {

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
// so the day is the one the conversion would give (a process that loads other rules, TZ and
// tzset, sees them from the next second on). One word, so threads read a whole entry or the
// one before; 0 matches no second, as no day number is 0.
constexpr int kDayBits = 23;  // day numbers of the years 1..9999 < 2^23
constexpr std::int64_t kLastCachedSecond = std::int64_t{1} << 40;  // about the year 36 800
std::atomic<std::uint64_t> last_second_day{0};

}  // namespace

std::time_t clock_second() noexcept {
#if defined(__linux__) && defined(CLOCK_REALTIME_COARSE)
  // The coarse clock's second is the one time() returns (both read the time of the last
  // clock tick), in one clock call where a clock moved by a preloaded library (faketime)
  // makes time() read the precise clock twice.
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return static_cast<std::time_t>(-1);
  return now.tv_sec;
#else
  return std::time(nullptr);
#endif
}

DayReading today_day_number() noexcept {
  const std::time_t now = clock_second();
  if (now == static_cast<std::time_t>(-1)) return DayReading{kOutOfDomain, 0};
  // (A 32-bit time_t, as on 32-bit Windows, never reaches the limit.)
  if (now < 0 || static_cast<std::int64_t>(now) >= kLastCachedSecond) return day_number_at(now);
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
