// The fast path of implied volatility for black_scholes, whose price is Black's formula on the
// forward s = S e^(-qT) (or S less the dividends' present value) and the discounted strike
// b = K e^(-rT), undiscounted: a first guess from the exact Black formula (black_inverse.h),
// local Newton and secant steps on black_scholes's own Black terms with the engine's normal
// distribution, then Newton and secant steps on zelt's own price, one engine batch of every
// unfinished row per round, inside a bracket kept from the signs of the price differences.
//
// A row is answered when zelt's price at the volatility is within 4 ulps of the target, or
// within the price step of one ulp of the volatility where that is larger; flagged
// ZELT_RISK_UNDETERMINED when 4 ulps of the target span more than the tolerance in volatility.
// Rows the fast path cannot start (a target outside Black's range, a missing column) or does
// not settle within its rounds are left to the bracketed search (search.h).
#pragma once

#include <cstdint>
#include <vector>

#include "risk/repricer.h"
#include "risk/search.h"

namespace zelt_risk {

// Whether `function`'s price is one the fast path inverts.
bool has_black_fast_path(const std::string& function);

// Solves what it can into `out` (sized for every row, as search() leaves it) and lists the
// rows left for the search in `rest`. Returns 0 or the engine's call error.
int32_t black_fast_path(Repricer& rp, const double* targets, const SearchSettings& s,
                        SearchResult& out, std::vector<int64_t>& rest);

}  // namespace zelt_risk
