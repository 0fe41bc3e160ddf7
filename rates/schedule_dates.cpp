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

namespace {

// count_periods with the months between dates as a constant, so that its divisions are
// multiplications.
template <int kMonths>
int count_periods_of(const RegularDates& dates, int m, int s) noexcept {
  // Every month back is at least 28 days, so d_k <= m - 28 (12/f) k and d_upper <= s: the
  // answer lies in 1..upper, and both walks stay there whatever the guess. The span is at
  // most kMaxScheduleDays, so the products stay well inside 64 bits.
  const long long span = static_cast<long long>(m) - static_cast<long long>(s);
  const int upper = static_cast<int>(span / (28 * kMonths)) + 1;
  const long long guess = span * 4800 / (146097LL * kMonths);
  int k = static_cast<int>(guess < 1 ? 1 : (guess > upper ? upper : guess));
  if (k < upper && dates.date(k) > s) {
    // Up to the first date on or before s; the one before it is after s.
    do {
      ++k;
    } while (k < upper && dates.date(k) > s);
    return k;
  }
  // The guess is on or before s: down while the date before it is too (the guess stays at
  // or below the count in practice, an average month being 30.44 days, so this walk is a
  // bound rather than a path).
  while (k > 1 && dates.date(k - 1) <= s) --k;
  return k;
}

}  // namespace

int RegularDates::count_periods(int s) const noexcept {
  switch (months_) {
    case 12: return count_periods_of<12>(*this, m_, s);
    case 6: return count_periods_of<6>(*this, m_, s);
    case 3: return count_periods_of<3>(*this, m_, s);
    default:  // 1, and any other count of months: the guess is then only further off
      return count_periods_of<1>(*this, m_, s);
  }
}

int RegularDates::periods_after_stub_rule(int s, int n) const noexcept {
  const double half_period_days = 182.5 / f_;
  const double distance = static_cast<double>(s - date(n));
  return distance > half_period_days ? n - 1 : n;
}

}  // namespace zelt
