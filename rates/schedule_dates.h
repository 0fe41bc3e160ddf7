// Date stepping shared by the bond, swap and cap schedules: every period boundary is a whole
// number of 12/f months before the last payment day, stepped from that day itself (never
// from the date before), so month-end clamping never accumulates.
#pragma once

namespace zelt {

// Coupons (payments, caplets) per year that a schedule accepts: 1, 2, 4 or 12.
inline bool valid_frequency(int f) noexcept { return f == 1 || f == 2 || f == 4 || f == 12; }

// True when a schedule from start_day to end_day is short enough to lay out (end - start at
// most kMaxScheduleDays); computed without int overflow for any two days.
bool schedule_span_ok(int start_day, int end_day) noexcept;

// d_k = add_months(m, -12 k / f): the k-th regular date before the last payment day m.
int regular_date(int m, int k, int f) noexcept;

// The smallest k >= 1 with d_k <= s. Requires m > s, a valid f and an accepted span.
// d_k decreases strictly with k, so the count is found by doubling k and then bisecting;
// the result is that of walking k = 1, 2, ... in turn.
int count_regular_periods(int s, int m, int f) noexcept;

// The stub rule of swap legs and caps: with n from count_regular_periods, a first period
// whose start s lies more than half a nominal period (182.5/f days, strictly) after d_n is
// merged into the next one. Returns the number of periods after the merge (may be 0).
int periods_after_stub_rule(int s, int m, int f, int n) noexcept;

}  // namespace zelt
