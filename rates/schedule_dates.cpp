#include "rates/schedule_dates.h"

#include "frame/calendar.h"
#include "rates/zero_curve.h"

namespace zelt {

namespace {

constexpr int kFirstCalendarDay = 1721426;  // 1 January of the year 1
constexpr int kLastCalendarDay = 5373484;   // 31 December 9999

}  // namespace

bool schedule_days_ok(int start_day, int end_day) noexcept {
  const auto in_calendar = [](int d) { return d >= kFirstCalendarDay && d <= kLastCalendarDay; };
  return in_calendar(start_day) && in_calendar(end_day) &&
         static_cast<long long>(end_day) - static_cast<long long>(start_day) <= kMaxScheduleDays;
}

int regular_date(int m, int k, int f) noexcept { return add_months(m, -(12 / f) * k); }

int count_regular_periods(int s, int m, int f) noexcept {
  // Every month back is at least 28 days, so d_k <= m - 28 (12/f) k and the answer is at
  // most upper. Gallop: hi doubles (never past upper) until d_hi <= s; then bisect (lo, hi].
  // Both loops are bounded by upper whatever the calendar returns.
  const long long span = static_cast<long long>(m) - static_cast<long long>(s);
  const int upper = static_cast<int>(span / (28 * (12 / f))) + 1;
  int lo = 0;  // d_lo > s (d_0 = m > s)
  int hi = 1;
  while (hi < upper && regular_date(m, hi, f) > s) {
    lo = hi;
    hi = hi > upper / 2 ? upper : 2 * hi;
  }
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (regular_date(m, mid, f) <= s) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

int periods_after_stub_rule(int s, int m, int f, int n) noexcept {
  const double half_period_days = 182.5 / f;
  const double distance = static_cast<double>(s - regular_date(m, n, f));
  return distance > half_period_days ? n - 1 : n;
}

}  // namespace zelt
