// The zero curves the interest-rate benchmarks price off, and the same curves for QuantLib
// (continuously compounded Act/365 zero rates, linear between points, flat before the first).
#pragma once

#include <utility>
#include <vector>

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#endif

namespace zelt_bench {

using CurvePoints = std::vector<std::pair<double, double>>;  // (years, zero rate)

// Six points rising from 3 % to 4.8 %: the Vorlex and short-rate tree benchmarks' curve.
inline const CurvePoints kSixPointCurve = {{0.25, 0.030}, {1.0, 0.035},  {2.0, 0.038},
                                           {5.0, 0.042},  {10.0, 0.045}, {30.0, 0.048}};

#ifdef ZELT_HAVE_QUANTLIB
// points as a QuantLib zero curve from today, each time rounded to whole days as zelt does.
inline QuantLib::ext::shared_ptr<QuantLib::YieldTermStructure> quantlib_zero_curve(
    const QuantLib::Date& today, const CurvePoints& points) {
  std::vector<QuantLib::Date> dates{today};
  std::vector<QuantLib::Rate> rates{points.front().second};
  for (const auto& p : points) {
    dates.push_back(today + static_cast<QuantLib::Integer>(365 * p.first + 0.5));
    rates.push_back(p.second);
  }
  return QuantLib::ext::make_shared<QuantLib::ZeroCurve>(
      dates, rates, QuantLib::Actual365Fixed(), QuantLib::NullCalendar(), QuantLib::Linear(),
      QuantLib::Continuous, QuantLib::Annual);
}
#endif

}  // namespace zelt_bench
