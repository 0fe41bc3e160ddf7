#include "calls/calls.h"
#include "exports/rate_export.h"
#include "zelt.h"

// Dirty price (dirty_price_flag 1) or clean price of a coupon bond off the zero curve;
// price is 0.0 on every failure.
extern "C" ZQ_API int32_t ZQ_CALL ZQ_BondPrice2(double bond_maturity, double coupon_rate,
                                                double principal, int32_t frequency,
                                                int32_t dirty_price_flag, SAFEARRAY** zero_curve,
                                                double* price) {
  return zelt::price_off_zero_curve(zero_curve, price, [&](int today, zelt::PointList& curve) {
    return zelt::call_bond_price2(today, bond_maturity, coupon_rate, principal, frequency,
                                  dirty_price_flag, curve, price);
  });
}
