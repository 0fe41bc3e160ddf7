#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Clean price of a coupon bond off the zero curve; price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BondPrice(double bond_maturity, double coupon_rate,
                                               double principal, int32_t frequency,
                                               SAFEARRAY** zero_curve, double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_bond_price(today, bond_maturity, coupon_rate, principal, frequency, curve,
                                 price);
  });
}
