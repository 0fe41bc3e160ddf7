// European options on the continuous arithmetic average of the asset price against a fixed
// strike, by moment matching: the average is taken as lognormal with its first two moments
// (Turnbull and Wakeman 1991, "A quick algorithm for pricing European average options",
// Journal of Financial and Quantitative Analysis 26), and valued with Black and Scholes on
// that lognormal. A running option is priced on the part of the average still to come with
// an adjusted strike (Haug 2007, "The Complete Guide to Option Pricing Formulas", ch. 4).
// Units: rates and yield continuously compounded per year, times in years, volatility per
// square root of a year.
#pragma once

#include "frame/normal.h"

namespace zelt {

// maturity T is also what remains of the averaging period; elapsed_time t0 is the part
// already averaged (0 for a new option) and average_so_far A0 its average.
// Special cases:
//   - adjusted strike K* = K L / T - t0 A0 / T <= 0 (L = t0 + T): the call is certain to be
//     exercised and is the discounted expected payoff, with no volatility; the put is 0;
//   - otherwise, rate == dividend_yield exactly: the yield is raised by 0.00001;
//   - maturity 0 or volatility 0: infinities or NaN as they come.
// is_call == 1 prices a call, any other value a put.
double average_price_option(double spot, double strike, double rate, double dividend_yield,
                            double volatility, double maturity, double average_so_far,
                            double elapsed_time, int is_call,
                            const NormalDistribution& normal = kLibraryNormal) noexcept;

}  // namespace zelt
