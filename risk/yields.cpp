// Yields and par rates. A bond's yield is the rate of the flat continuously compounded curve
// that reprices it (bracketed search); par coupons and par swap rates come from prices that are
// affine in the rate (two batches) and are checked by a third.
#include <cmath>
#include <string>

#include "risk/repricer.h"
#include "risk/search.h"
#include "zelt_risk.h"

namespace zelt_risk {
namespace {

// With kYieldHigh this is the bracket handed to the search: from -50% to 200% a year.
constexpr double kYieldLow = -0.5;   // continuously compounded, decimal per year
constexpr double kYieldHigh = 2.0;
constexpr double kYieldTolerance = 1e-12;
constexpr int32_t kYieldMaxEvaluations = 100;
// A par rate is accepted when it reprices to its target within this many principals
// (rounding of the affine solve: a few ulps of the prices involved).
constexpr double kParCheck = 1e-9;

}  // namespace
}  // namespace zelt_risk

using namespace zelt_risk;

// The Repricer holds the bonds, search proposes yields, and the lambda turns them into curves to
// price against. A nonzero return means the whole call failed and neither yields nor statuses was
// written here; a row that fails alone shows it in its own status.
extern "C" ZELT_RISK_API int32_t zelt_risk_bond_yield(const char* function, int64_t n,
                                                      const zelt_column* columns, int32_t ncolumns,
                                                      const zelt_options* options, const double* prices,
                                                      double* yields, int32_t* statuses, char* error,
                                                      size_t error_capacity) {
  // A std::string must not be built from a null pointer, so a null name becomes an empty one and
  // the name test turns it away.
  const std::string f = function ? function : "";
  if (f != "bond_price" && f != "bond_price2")
    return call_error(error, error_capacity, ZELT_RISK_NOT_APPLICABLE,
                      "a yield is solved for bond_price or bond_price2 (got '" + f + "')");
  // No tables are passed, because the curve is what each trial supplies.
  Repricer rp(function, n, columns, ncolumns, nullptr, 0, options);
  if (!rp.ok()) return call_error(error, error_capacity, rp.error_code(), rp.error());
  // An empty batch may come with null arrays.
  if (n > 0 && (prices == nullptr || yields == nullptr || statuses == nullptr))
    return call_error(error, error_capacity, ZELT_ENGINE_BAD_CALL, "prices, yields and statuses are required");

  SearchSettings s;
  s.low = kYieldLow;
  s.high = kYieldHigh;
  s.tolerance = kYieldTolerance;
  s.max_evaluations = kYieldMaxEvaluations;
  s.what = "yield";
  SearchResult out;
  // Each trial row gets its own one-point curve (0, y): the same rate for every day.
  const int32_t rc = search(rp, prices, s,
                            [](const std::vector<double>& x, Reprice& r) {
                              // The entry is added only when the Reprice has none, so a Reprice
                              // used again has its vectors refilled instead of gaining a second
                              // curve.
                              if (r.tables.empty()) r.tables.push_back({"zero_curve", {}, {}});
                              TableOverride& t = r.tables[0];
                              // Trial yields {0.03, 0.05} give xy = {0, 0.03, 0, 0.05} and offsets
                              // = {0, 1, 2}: row k owns the points from offsets[k] up to offsets[k
                              // + 1], hence one more offset than rows.
                              t.xy.resize(2 * x.size());
                              t.offsets.resize(x.size() + 1);
                              t.offsets[0] = 0;
                              for (size_t k = 0; k < x.size(); ++k) {
                                t.xy[2 * k] = 0.0;
                                t.xy[2 * k + 1] = x[k];
                                t.offsets[k + 1] = static_cast<int64_t>(k + 1);
                              }
                            },
                            out);
  if (rc != 0) return call_error(error, error_capacity, rc, rp.error());
  for (int64_t i = 0; i < n; ++i) {
    // A row without a solution gets NaN, so out.x is read only where the status is 0.
    yields[i] = out.status[i] == 0 ? out.x[i] : NAN;
    statuses[i] = out.status[i];
  }
  call_error(error, error_capacity, 0, "");
  return 0;
}

// Prices the batch at rate 0 and at rate 1, solves the straight line through both for each row,
// then prices the solutions. Rates are filled in before the third batch, so they count only when
// the call returns 0.
extern "C" ZELT_RISK_API int32_t zelt_risk_par_rate(const char* function, int64_t n,
                                                    const zelt_column* columns, int32_t ncolumns,
                                                    const zelt_table* tables, int32_t ntables,
                                                    const zelt_options* options, double* rates,
                                                    int32_t* statuses, char* error, size_t error_capacity) {
  const std::string f = function ? function : "";
  const bool bond = f == "bond_price" || f == "bond_price2";
  if (!bond && f != "swap")
    return call_error(error, error_capacity, ZELT_RISK_NOT_APPLICABLE,
                      "a par rate is solved for bond_price, bond_price2 or swap (got '" + f + "')");
  Repricer rp(function, n, columns, ncolumns, tables, ntables, options);
  if (!rp.ok()) return call_error(error, error_capacity, rp.error_code(), rp.error());
  const std::string rate = bond ? "coupon_rate" : "fixed_rate";
  // The batches below set this argument themselves, so a column for it would compete with them.
  if (rp.column(rate))
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "the " + rate + " is what is solved for: leave its column out");
  if (n > 0 && (rates == nullptr || statuses == nullptr))
    return call_error(error, error_capacity, ZELT_ENGINE_BAD_CALL, "rates and statuses are required");

  // Target: a bond at par is priced at its principal; a swap at par is worth nothing.
  std::vector<double> target(n, 0.0);
  if (bond)
    for (int64_t i = 0; i < n; ++i) target[i] = rp.number("principal", i);

  std::vector<double> p0, p1, pc;
  std::vector<int32_t> s0, s1, sc;
  Reprice r0, r1;
  r0.numbers.push_back({rate, {0.0}});
  // Set on the first batch and left at its default on the other two, which price the same rows
  // again.
  r0.forward_messages = true;
  r1.numbers.push_back({rate, {1.0}});
  if (int32_t rc = rp.price(nullptr, r0, p0, s0)) return call_error(error, error_capacity, rc, rp.error());
  if (int32_t rc = rp.price(nullptr, r1, p1, s1)) return call_error(error, error_capacity, rc, rp.error());
  Reprice rc_check;
  rc_check.numbers.push_back({rate, std::vector<double>(n)});
  for (int64_t i = 0; i < n; ++i) {
    const double slope = p1[i] - p0[i];
    // A bond of principal 100 worth 80 at rate 0 and 480 at rate 1 has slope 400, so its par
    // coupon is (100 - 80) / 400 = 0.05. A zero slope has no solution and gives NaN.
    rates[i] = slope != 0 ? (target[i] - p0[i]) / slope : NAN;
    // The check batch needs a number for every row; a row without a finite rate is priced at 0
    // here and still failed below.
    rc_check.numbers[0].values[i] = std::isfinite(rates[i]) ? rates[i] : 0.0;
  }
  if (int32_t rc = rp.price(nullptr, rc_check, pc, sc)) return call_error(error, error_capacity, rc, rp.error());
  const double principal_scale = 1.0;
  for (int64_t i = 0; i < n; ++i) {
    // The first batch that failed the row decides its status.
    statuses[i] = s0[i] != 0 ? s0[i] : (s1[i] != 0 ? s1[i] : sc[i]);
    if (statuses[i] != 0) {
      rates[i] = NAN;
      continue;
    }
    // A swap's target is 0, so its size has to be read from the principal; for a bond the target
    // already is the principal.
    const double scale = std::fabs(bond ? target[i] : rp.number("principal", i)) * principal_scale;
    // A principal of 100 allows a gap of 1e-7, and a principal of 0 falls back to a scale of 1.
    // Written as a negated <=, the test also fails a NaN price.
    if (!std::isfinite(rates[i]) || !(std::fabs(pc[i] - target[i]) <= kParCheck * (scale > 0 ? scale : 1.0))) {
      statuses[i] = ZELT_RISK_PRICING_FAILED;
      if (rp.options().on_message)
        rp.options().on_message(rp.options().message_context, i, ZELT_ENGINE_REFUSAL,
                                ("no " + rate + " prices this row at par: its price does not move with the "
                                 "rate (an empty schedule?)").c_str());
      rates[i] = NAN;
    }
  }
  call_error(error, error_capacity, 0, "");
  return 0;
}
