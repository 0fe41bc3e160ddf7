// A flat Black-Scholes-Merton market in QuantLib for the comparisons with its analytic engines:
// Actual/365 (Fixed) with no calendar, so T = days / 365 on both sides, rates continuously
// compounded. Included only where QuantLib is found (ZELT_HAVE_QUANTLIB or a QuantLib-only
// target).
#pragma once

#include <ql/quantlib.hpp>

namespace zelt_bench {

struct QlMarket {
  QuantLib::Date today{15, QuantLib::May, 2023};
  QuantLib::DayCounter dc = QuantLib::Actual365Fixed();
  QuantLib::ext::shared_ptr<QuantLib::BlackScholesMertonProcess> process;
  QlMarket(double spot, double rate, double yield, double vol) {
    namespace ql = QuantLib;
    ql::Settings::instance().evaluationDate() = today;
    process = ql::ext::make_shared<ql::BlackScholesMertonProcess>(
        ql::Handle<ql::Quote>(ql::ext::make_shared<ql::SimpleQuote>(spot)),
        ql::Handle<ql::YieldTermStructure>(ql::ext::make_shared<ql::FlatForward>(today, yield, dc)),
        ql::Handle<ql::YieldTermStructure>(ql::ext::make_shared<ql::FlatForward>(today, rate, dc)),
        ql::Handle<ql::BlackVolTermStructure>(
            ql::ext::make_shared<ql::BlackConstantVol>(today, ql::NullCalendar(), vol, dc)));
  }
  QuantLib::ext::shared_ptr<QuantLib::Exercise> expiry(int days) const {
    return QuantLib::ext::make_shared<QuantLib::EuropeanExercise>(today + days);
  }
};

}  // namespace zelt_bench
