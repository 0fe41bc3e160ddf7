// Quote sets and an independent repricing of quotes through the engine's swap, bond_price and
// bond_price2 batches (the functions of ZQ_Swap, ZQ_BondPrice and ZQ_BondPrice2), for the
// curve room's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelt_curves.h"

namespace curves_test {

zelt_curves_quote deposit(double t, double q);
zelt_curves_quote fra(double start, double t, double q);
zelt_curves_quote swap(double t, double q, int32_t frequency = 2, double start = 0.0);
zelt_curves_quote bond(double t, double price, double coupon, int32_t frequency, int32_t dirty);
zelt_curves_quote zero(double t, double q);

// 6 deposits (1 to 12 months) and 15 semiannual swaps (2 to 40 years): deposit rates
// d0 + k * dstep, swap rates s0 + k * sstep.
std::vector<zelt_curves_quote> deposits_and_swaps(double d0, double dstep, double s0, double sstep);

struct Bootstrapped {
  int32_t status = 0;
  std::string error;
  std::vector<double> times, rates, residuals, jacobian;
  zelt_curves_result result{};
};
Bootstrapped bootstrap(const std::vector<zelt_curves_quote>& q, int32_t today,
                       bool jacobian = false);

// Each quote's repricing error through the engine on the curve, in the quote's terms, with the
// swaps on a principal of 1e6 (the error is the value over the principal), clean bonds through
// bond_price and dirty ones through bond_price2; deposits, fras and zeros through the discount
// factors of zero-coupon bonds. Days from years as the exports put them: floor(365 t + 0.5).
std::vector<double> engine_repricing_errors(const std::vector<zelt_curves_quote>& q,
                                            const std::vector<double>& times,
                                            const std::vector<double>& rates, int32_t today);

// A quotes file (instrument,maturity,quote,frequency,start,coupon,dirty; empty cells 0) by a
// split on commas, enough for examples/quotes.csv; header receives its first line.
std::vector<zelt_curves_quote> read_quotes_file(const std::string& path, std::string& header);

}  // namespace curves_test
