// A fixed-for-floating interest-rate swap laid out as two legs of periods stepped back from
// the end day by 12/f months. A first period shorter than half a nominal period
// (182.5/f days, strictly) is merged into the next one, which becomes a long first period.
//
// Sign convention: with a positive principal the fixed leg is received (positive values)
// and the floating leg paid (negative values), so swap_value is the value to the receiver
// of fixed. A negative principal values the other side.
#pragma once

#include <vector>

#include "frame/point_list.h"

namespace zelt {

struct FixedPeriod {
  int start_day;   // first day of the period
  int end_day;     // payment day
  double amount;   // fixed_rate * principal: the annual fixed payment before the year fraction
  double accrual;  // (end_day - start_day) * (1/365)
};

struct FloatingPeriod {
  int start_day;           // first day, on which the period's rate is set
  int end_day;             // payment day
  double signed_notional;  // -principal: the floating leg is paid
  double spread;           // margin over the period's forward rate
  double accrual;          // (end_day - start_day) * (1/365)
};

class SwapSchedule {
 public:
  // Builds both legs, always both, whatever the first one returns.
  SwapSchedule(double principal, double fixed_rate, double spread, int start_day, int end_day,
               int fixed_frequency, int floating_frequency) noexcept;

  // Each lays its leg out, dropping that leg's earlier periods, and returns 0 or -1 (status
  // -1, no periods) for a frequency other than 1, 2, 4 or 12, a span beyond
  // kMaxScheduleDays or outside the years 1 to 9999, or a shortage of memory. end_day <= start_day, or a whole swap
  // shorter than half a period, gives an empty leg and returns 0 (status unchanged).
  int build_fixed_leg(double principal, double fixed_rate, int start_day, int end_day,
                      int frequency) noexcept;
  int build_floating_leg(double principal, double spread, int start_day, int end_day,
                         int frequency) noexcept;

  int fixed_count() const noexcept { return static_cast<int>(fixed_.size()); }
  int floating_count() const noexcept { return static_cast<int>(floating_.size()); }
  double fixed_rate() const noexcept { return fixed_rate_; }
  // 0, or -1 after a failed leg build; a later build does not clear it. Valuations never
  // change it.
  int status() const noexcept { return status_; }
  const std::vector<FixedPeriod>& fixed_periods() const noexcept { return fixed_; }
  const std::vector<FloatingPeriod>& floating_periods() const noexcept { return floating_; }

  // Values at discount day b of the periods paying after the value-from day v, each
  // discounted by DF(b, end_day). A period running at v counts only its part after v.
  // An empty leg gives 0.
  double fixed_leg_value(int b, int v, const PointList& curve) const noexcept;
  double floating_leg_value(int b, int v, const PointList& curve) const noexcept;
  double swap_value(int b, int v, const PointList& curve) const noexcept;
  // The fixed leg's value per unit of fixed rate (0 when fixed_rate is 0).
  double annuity(int b, int v, const PointList& curve) const noexcept;
  // -floating_leg_value / annuity: the fixed rate that makes the swap from v worth nothing
  // (0 when the annuity is 0).
  double forward_swap_rate(int b, int v, const PointList& curve) const noexcept;

  // Inserts each fixed period's start_day and end_day (y = 0), then each floating one's.
  void add_payment_days(PointList& list) const;

 private:
  std::vector<FixedPeriod> fixed_;
  std::vector<FloatingPeriod> floating_;
  double fixed_rate_ = 0.0;
  int status_ = 0;
};

}  // namespace zelt
