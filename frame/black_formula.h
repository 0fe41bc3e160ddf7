// Black's formula on a forward (Black 1976; Black and Scholes 1973 with the spot carried
// forward): the undiscounted call f N(d1) - k N(d2) and put k N(-d2) - f N(-d1), with
// d2 = d1 - s for the total standard deviation s = sigma sqrt(T).
//
// d1 is the caller's: the four users form it in four operation orders, each fixed to the
// last digit (log(f/k)/s + s/2, log(f/k)/s - s*(-0.5), (log(f/k) - s*s*(-0.5))/s and
// (log(f/k) - t*sigma^2*(-1/730))/s). What follows d1 is the same everywhere and lives here,
// written in the one order every user had: d2, the normal pairs, then each product
// difference left to right. The callers scale the result (discount factor, annuity,
// accrual and notional) themselves.
#pragma once

#include "frame/normal.h"

namespace zelt {

struct BlackTerms {
  NormPair n1;  // N(d1), N(-d1)
  NormPair n2;  // N(d2), N(-d2)
  double call;  // f N(d1) - k N(d2)
  double put;   // k N(-d2) - f N(-d1)
};

inline BlackTerms black_formula(double f, double k, double d1, double s,
                                const NormalDistribution& normal) noexcept {
  const double d2 = d1 - s;
  BlackTerms r;
  r.n1 = normal.cdf_pair(d1);
  r.n2 = normal.cdf_pair(d2);
  r.call = f * r.n1.at_x - k * r.n2.at_x;
  r.put = k * r.n2.at_minus - f * r.n1.at_minus;
  return r;
}

}  // namespace zelt
