#include "rates/schedule_dates.h"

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

int RegularDates::count_periods(int s) const noexcept {
  // Every month back is at least 28 days, so d_k <= m - 28 (12/f) k and d_upper <= s: the
  // answer lies in 1..upper, and both walks stay there whatever the guess.
  const long long span = static_cast<long long>(m_) - static_cast<long long>(s);
  const int upper = static_cast<int>(span / (28 * months_)) + 1;
  const long long guess = span * 4800 / (146097LL * months_);
  int k = static_cast<int>(guess < 1 ? 1 : (guess > upper ? upper : guess));
  while (k < upper && date(k) > s) ++k;
  while (k > 1 && date(k - 1) <= s) --k;
  return k;
}

int RegularDates::periods_after_stub_rule(int s, int n) const noexcept {
  const double half_period_days = 182.5 / f_;
  const double distance = static_cast<double>(s - date(n));
  return distance > half_period_days ? n - 1 : n;
}

}  // namespace zelt
