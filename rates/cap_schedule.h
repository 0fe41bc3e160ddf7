// An interest-rate cap (or floor) laid out as a strip of caplets stepped back from the end
// day by 12/f months, with the stub rule of swap legs: a first period shorter than half a
// nominal period (182.5/f days, strictly) is merged into the next one. Each caplet's rate
// is set on its start_day and paid on its end_day.
#pragma once

#include <vector>

#include "frame/point_list.h"

namespace zelt {

struct Caplet {
  int start_day;      // reset day: the period's rate is set on it
  int end_day;        // payment day
  double notional;    // notional principal of the cap
  double cap_rate;    // cap (or floor) rate, decimal per year
  double accrual;     // (end_day - start_day) * (1/365), the period's year fraction
  double volatility;  // the caplet's volatility, as given to the build
};

class CapSchedule {
 public:
  // Builds at once; see build.
  CapSchedule(double notional, double cap_rate, int start_day, int end_day, int frequency,
              double volatility) noexcept;

  // Lays the caplets out, dropping those of an earlier build. Returns 0, or -1 (status -1,
  // no caplets) when frequency is not 1, 2, 4 or 12, the span exceeds kMaxScheduleDays or
  // reaches outside the years 1 to 9999, or memory is short. end_day <= start_day, or a cap
  // shorter than half a period, gives no caplets and returns 0 (status unchanged).
  int build(double notional, double cap_rate, int start_day, int end_day, int frequency,
            double volatility) noexcept;

  const std::vector<Caplet>& caplets() const noexcept { return caplets_; }
  int count() const noexcept { return static_cast<int>(caplets_.size()); }
  // 0, or -1 after a failed build; a later build does not clear it. Lookups and valuations
  // never change it: they return their own failures.
  int status() const noexcept { return status_; }

  // The index of the caplet with start_day <= day < end_day. -1 for a day before the first
  // start_day or after the last end_day, and on an empty schedule; the last end_day itself
  // gives count(), which the valuations reject.
  int caplet_index(int day) const noexcept;

  // Caplet i's simple forward rate seen from day x: (Ds / De - 1) / accrual, with
  // Ds = DF(x, start_day) and De = DF(x, end_day). Index out of range: 0.
  double forward_rate(int i, double x, const PointList& curve) const noexcept;
  // The value at day x of caplet i's payoff before the option:
  // (F - cap_rate) * notional * De * accrual. Index out of range: 0.
  double caplet_payoff_value(int i, double x, const PointList& curve) const noexcept;

  // Clears list, then inserts every start_day (y = 0). Returns 0, or -1 for an empty
  // schedule or a failed insertion (the list is then left as far as it got).
  int add_reset_days(PointList& list) const;
  // Inserts every start_day and end_day (y = 0) into list, which is not cleared first.
  void add_payment_days(PointList& list) const;

 private:
  std::vector<Caplet> caplets_;
  int status_ = 0;
};

}  // namespace zelt
