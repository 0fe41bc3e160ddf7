// Implied volatility of any engine function that takes a volatility: Black's formula inverted
// and polished on zelt's own price where the function is Black's (black_fast_path.h), a
// bracketed search over engine prices (search.h) for the rest, one batch per round across all
// rows.
#include <cmath>
#include <cstring>
#include <string>

#include "risk/black_fast_path.h"
#include "risk/parallel_rows.h"
#include "risk/repricer.h"
#include "risk/search.h"
#include "zelt_risk.h"

namespace zelt_risk {
namespace {

// Default brackets: a proportional (Black-Scholes, Black) volatility, and the absolute
// short-rate volatility of the Vorlex model and the trees (0.01 is a typical 100bp a year).
constexpr double kDefaultLow = 1e-4;  // decimal per year
constexpr double kDefaultHigh = 5.0;
constexpr double kShortRateLow = 1e-5;
constexpr double kShortRateHigh = 0.5;
constexpr double kDefaultTolerance = 1e-10;
// With the default tolerance a row is flagged undetermined where its price fixes the
// volatility only to more than 1e-7 either side (a hundred-thousandth of a point: deep in the
// money near expiry); an explicit tolerance is also that span.
constexpr double kDefaultUndetermined = 1e-7;
// The tolerance a caller may ask for, in volatility (decimal per year): above a tenth of a
// volatility point a returned volatility no longer reprices the quote in any useful sense
// (1e300 once returned the bracket's first point as an answer).
constexpr double kMaxTolerance = 1e-3;
constexpr int32_t kDefaultMaxEvaluations = 100;
constexpr int32_t kGridNonMonotone = 16;
// The search also stops once a trial volatility reprices the target to 1e-12 relative: the
// rounding of the prices themselves is near 1e-15, and a bracket already narrow on one side
// need not be closed on the other.
constexpr double kPriceTolerance = 1e-12;

// Functions whose price may fall and rise again as the volatility grows.
bool may_be_non_monotone(const std::string& function) {
  return function == "barrier" || function == "compound" || function == "binary";
}

}  // namespace
}  // namespace zelt_risk

using namespace zelt_risk;

extern "C" ZELT_RISK_API int32_t zelt_risk_implied_volatility(
    const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
    const zelt_table* tables, int32_t ntables, const zelt_options* options, const double* prices,
    double volatility_low, double volatility_high, double tolerance, int32_t max_evaluations,
    double* volatility, int32_t* statuses, double* price_low, double* price_high,
    double* bracket_low, double* bracket_high, int32_t* evaluations, char* error,
    size_t error_capacity) {
  Repricer rp(function, n, columns, ncolumns, tables, ntables, options);
  if (!rp.ok()) return call_error(error, error_capacity, rp.error_code(), rp.error());
  const char* vol = rp.info().volatility_argument();
  if (vol == nullptr)
    return call_error(error, error_capacity, ZELT_RISK_NOT_APPLICABLE,
                      std::string(function) + " takes no volatility");
  if (rp.column(vol))
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      std::string("the ") + vol + " is what is solved for: leave its column out");
  if (n > 0 && (prices == nullptr || volatility == nullptr || statuses == nullptr))
    return call_error(error, error_capacity, ZELT_ENGINE_BAD_CALL,
                      "prices, volatility and statuses are required");

  const std::string fn = function;
  const bool short_rate = fn.rfind("vorlex_", 0) == 0 || fn.rfind("tree_", 0) == 0;
  const bool defaults = volatility_low == 0 && volatility_high == 0;
  SearchSettings s;
  s.low = defaults ? (short_rate ? kShortRateLow : kDefaultLow) : volatility_low;
  s.high = defaults ? (short_rate ? kShortRateHigh : kDefaultHigh) : volatility_high;
  s.tolerance = tolerance == 0 ? kDefaultTolerance : tolerance;
  s.undetermined = tolerance == 0 ? kDefaultUndetermined : tolerance;
  s.max_evaluations = max_evaluations == 0 ? kDefaultMaxEvaluations : max_evaluations;
  s.grid = may_be_non_monotone(function) ? kGridNonMonotone : 2;
  s.what = vol;
  s.price_tolerance = kPriceTolerance;
  if (!(s.low > 0 && s.high > s.low && std::isfinite(s.high)))
    return call_error(
        error, error_capacity, ZELT_RISK_BAD_REQUEST,
        "the volatility bracket must satisfy 0 < volatility_low < volatility_high (got " +
            std::to_string(s.low) + ", " + std::to_string(s.high) + ")");
  if (!(s.tolerance > 0 && s.tolerance <= kMaxTolerance))
    return call_error(
        error, error_capacity, ZELT_RISK_BAD_REQUEST,
        "tolerance must be above 0 and at most 0.001 (0 for the default 1e-10), got " +
            std::to_string(tolerance));
  if (s.max_evaluations < 1)
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "max_evaluations must be at least 1 (0 for the default 100), got " +
                          std::to_string(max_evaluations));

  const std::string name = vol;
  const TrialSetter set = [&name](const std::vector<double>& x, Reprice& r) {
    if (r.numbers.empty()) r.numbers.push_back({name, {}});
    r.numbers[0].values.assign(x.begin(), x.end());
  };
  SearchResult out;
  if (has_black_fast_path(fn)) {
    std::vector<int64_t> rest;
    if (int32_t rc = black_fast_path(rp, prices, s, out, rest))
      return call_error(error, error_capacity, rc, rp.error());
    if (!rest.empty()) {
      // The rows left are searched in place; their prices on the fast path still count.
      std::vector<int32_t> fast(rest.size());
      for (size_t j = 0; j < rest.size(); ++j) fast[j] = out.evaluations[rest[j]];
      if (int32_t rc = search(rp, prices, s, set, out, &rest))
        return call_error(error, error_capacity, rc, rp.error());
      for (size_t j = 0; j < rest.size(); ++j) out.evaluations[rest[j]] += fast[j];
    }
  } else if (int32_t rc = search(rp, prices, s, set, out)) {
    return call_error(error, error_capacity, rc, rp.error());
  }
  parallel_for(static_cast<size_t>(n), thread_count(rp.options().threads), [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      volatility[i] =
          out.status[i] == 0 || out.status[i] == ZELT_RISK_NOT_CONVERGED ? out.x[i] : NAN;
      statuses[i] = out.status[i];
      if (price_low) price_low[i] = out.price_low[i];
      if (price_high) price_high[i] = out.price_high[i];
      if (bracket_low) bracket_low[i] = out.bracket_low[i];
      if (bracket_high) bracket_high[i] = out.bracket_high[i];
      if (evaluations) evaluations[i] = out.evaluations[i];
    }
  });
  call_error(error, error_capacity, 0, "");
  return 0;
}
