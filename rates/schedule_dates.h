// Date stepping shared by the bond, swap and cap schedules: every period boundary is a whole
// number of 12/f months before the last payment day, stepped from that day itself (never
// from the date before), so month-end clamping never accumulates.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "frame/calendar.h"
#include "frame/small_buffer.h"
#include "frame/status.h"

namespace zelt {

// Coupons (payments, caplets) per year that a schedule accepts: 1, 2, 4 or 12.
inline bool valid_frequency(int f) noexcept { return f == 1 || f == 2 || f == 4 || f == 12; }

// True when a schedule from start_day to end_day can be laid out: both days within the years
// 1 to 9999, on which the calendar is exact (and its arithmetic cannot overflow), and
// end - start at most kMaxScheduleDays. Defined for any two ints.
bool schedule_days_ok(int start_day, int end_day) noexcept;

// The regular dates of a schedule with last payment day m and f payments a year:
// d_k = add_months(m, -12 k / f), the k-th regular date before m (d_0 = m). m is read into
// its calendar date once, and every d_k is stepped from it.
class RegularDates {
 public:
  RegularDates(int m, int f) noexcept
      : m_(m), f_(f), months_(valid_frequency(f) ? kMonthsApart[f] : 0), from_m_(m) {}
  int date(int k) const noexcept { return from_m_.add(-months_ * k); }

  // The smallest k >= 1 with d_k <= s. Requires m > s, a valid f and an accepted span.
  // d_k decreases strictly with k, so a first guess from the span (146 097 days in 4 800
  // months) is moved up while d_k > s, or down while d_(k-1) <= s; the result is that of
  // walking k = 1, 2, ... in turn, in two or three dates for most schedules.
  int count_periods(int s) const noexcept;

  // The stub rule of swap legs and caps: with n from count_periods, a first period whose
  // start s lies more than half a nominal period (182.5/f days, strictly) after d_n is
  // merged into the next one. Returns the number of periods after the merge (may be 0).
  int periods_after_stub_rule(int s, int n) const noexcept;

 private:
  // 12/f for the valid frequencies, looked up rather than divided; 0 for a frequency the
  // schedules refuse (which they never step with).
  static constexpr int kMonthsApart[13] = {0, 12, 6, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1};
  int m_;
  int f_;
  int months_;  // 12/f, the months between regular dates
  MonthStepper from_m_;
};

// The status of a schedule from start day s to last payment day m before any period is laid
// out: 0 (periods to lay out, or none when m <= s), or -9 for a frequency other than 1, 2, 4
// or 12 or days refused by schedule_days_ok.
inline int schedule_status(int s, int m, int f) noexcept {
  if (m <= s) return 0;
  return valid_frequency(f) && schedule_days_ok(s, m) ? 0 : kOutOfDomain;
}

// The room for a schedule's n periods in a vector or a SmallBuffer, dropping any held first:
// false when memory is short (the list is then empty).
template <typename Period>
bool room_for_periods(std::vector<Period>& periods, std::size_t n) noexcept {
  periods.clear();
  periods.shrink_to_fit();
  try {
    periods.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
template <typename Period, std::size_t N>
bool room_for_periods(SmallBuffer<Period, N>& periods, std::size_t n) noexcept {
  return periods.reserve(n);
}

// Lays out the periods of a schedule from start day s to last payment day m, in increasing
// day order, each made by make(start_day, end_day): the first starts on s, each later one
// on the end day of the one before, the i-th of n ends on d_(n-1-i), the last on m.
// Drops the periods of an earlier build first. Returns 0 (m <= s, or a stub merge that
// leaves nothing, gives no periods), or with no periods: -9 for a frequency other than 1,
// 2, 4 or 12 or days refused by schedule_days_ok, -1 when memory is short. Periods is a
// std::vector or a SmallBuffer of the period type.
template <typename Periods, typename Make>
int lay_out_periods(Periods& periods, int s, int m, int f, bool merge_stub, Make make) noexcept {
  room_for_periods(periods, 0);
  const int status = schedule_status(s, m, f);
  if (status != 0 || m <= s) return status;
  const RegularDates dates(m, f);
  int n = dates.count_periods(s);
  if (merge_stub) n = dates.periods_after_stub_rule(s, n);
  if (!room_for_periods(periods, static_cast<std::size_t>(n))) return kNoMemory;
  int start = s;
  for (int i = 0; i < n; ++i) {
    const int end = dates.date(n - 1 - i);
    periods.push_back(make(start, end));  // within the room made: cannot throw
    start = end;
  }
  return 0;
}

// The periods of lay_out_periods(periods, s, m, f, false, make) that end after day after, the
// only ones a valuation on or after that day reads: the same periods with the same days, in the
// same order, and the same status, with room asked only for them. The first of them starts on
// the regular date before its end, or on s when that date is not after s.
template <typename Periods, typename Make>
int lay_out_periods_after(Periods& periods, int s, int m, int f, int after, Make make) noexcept {
  room_for_periods(periods, 0);
  const int status = schedule_status(s, m, f);
  if (status != 0 || m <= s) return status;
  const int from = after > s ? after : s;
  if (m <= from) return 0;
  const RegularDates dates(m, f);
  const int n = dates.count_periods(from);  // d_0 .. d_(n-1) lie after from, d_n does not
  if (!room_for_periods(periods, static_cast<std::size_t>(n))) return kNoMemory;
  const int regular_start = dates.date(n);
  int start = regular_start > s ? regular_start : s;
  for (int i = 0; i < n; ++i) {
    const int end = dates.date(n - 1 - i);
    periods.push_back(make(start, end));  // within the room made: cannot throw
    start = end;
  }
  return 0;
}

}  // namespace zelt
