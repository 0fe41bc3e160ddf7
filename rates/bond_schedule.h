// A coupon bond laid out as periods stepped back from its maturity day by 12/f months.
// The first period runs from the accrual start to the first coupon date after it (a stub
// of at most one period that pays the full coupon; a bond never merges its stub), and the
// last period, ending on the maturity day, also repays the principal.
#pragma once

#include <cstddef>

#include "frame/point_list.h"
#include "frame/small_buffer.h"

namespace zelt {

struct BondPeriod {
  int start_day;     // first day of the accrual period
  int end_day;       // last day of the period, the payment day
  double coupon;     // coupon paid on end_day: (coupon_rate / frequency) * principal
  double principal;  // principal repaid on end_day; 0 in every period but the last
};

class BondSchedule {
 public:
  BondSchedule() noexcept = default;  // no periods, status 0, until a build
  // The coupon each period pays: (coupon_rate / frequency) * principal, the quotient first.
  static double coupon(double principal, double coupon_rate, int frequency) noexcept {
    return coupon_rate / frequency * principal;
  }
  // Builds at once; see build.
  BondSchedule(double principal, double coupon_rate, int start_day, int maturity_day,
               int frequency) noexcept;

  // Lays the periods out, dropping those of an earlier build, and returns the status it
  // keeps: 0; -9 (no periods, frequency 0) when frequency is not 1, 2, 4 or 12, or when the
  // schedule would span more than kMaxScheduleDays or reach outside the years 1 to 9999;
  // -1 (no periods, frequency 0) when memory is short. maturity_day <= start_day gives no
  // periods and status 0: a bond that pays nothing more.
  int build(double principal, double coupon_rate, int start_day, int maturity_day,
            int frequency) noexcept;

  // The periods of build that end after day after_day (all of them when after_day is before
  // the accrual start), as build lays them out, with build's status (the memory asked being
  // that of these periods only): what a valuation on or after after_day reads. forward_value
  // and accrued_interest at such a day give what they give on the whole schedule.
  int build_after(double principal, double coupon_rate, int start_day, int maturity_day,
                  int frequency, int after_day) noexcept;

  int count() const noexcept { return static_cast<int>(periods_.size()); }
  int frequency() const noexcept { return frequency_; }
  // The status of the last build (see build). Valuations never change it.
  int status() const noexcept { return status_; }
  // Bonds of up to kPeriodsInPlace periods hold them without an allocation.
  static constexpr std::size_t kPeriodsInPlace = 32;
  using Periods = SmallBuffer<BondPeriod, kPeriodsInPlace>;
  const Periods& periods() const noexcept { return periods_; }

  // The value at day b of the payments strictly after b, discounted as of day a:
  // sum of DF(a, end_day) (coupon + principal) over those periods, divided by DF(a, b).
  // With a = b = today this is the dirty price. Empty schedule: 0.
  double forward_value(int from_day, int at_day, const PointList& curve) const noexcept;

  // The coupon accrued at day t: coupon (t - start_day) / (end_day - start_day) in the first
  // period with start_day <= t < end_day; 0 when no period holds t (a payment day starts the
  // next period, so it accrues 0). Empty schedule: 0.
  double accrued_interest(double t) const noexcept;

  // The dirty price at day b of the payments strictly after b at the yield y, compounded
  // frequency times a year: the first payment after b is discounted over the remaining
  // fraction of its period, each later one by one more period. Empty schedule: 0.
  double price_from_yield(int day, double yield) const noexcept;

  // Inserts every period's start_day and then end_day (y = 0) into list.
  void add_payment_days(PointList& list) const;

 private:
  template <typename LayOut>
  int lay_out(double principal, double coupon_rate, int frequency, LayOut lay_out) noexcept;

  Periods periods_;
  int frequency_ = 0;
  int status_ = 0;
};

}  // namespace zelt
