// Fitting the Vorlex (Hull-White one-factor) volatility and reversion to a strip of caps or
// swap options, then pricing the strip on the trinomial short-rate tree with the fit.
//
// Solver: MINPACK's Levenberg-Marquardt (More, 1978) as Eigen's unsupported
// NonLinearOptimization module ships it. Chosen over Ceres and GSL: it is header-only (no
// library to link or ship beside libzelt_risk.so, nothing to keep in step with glog), its
// licence (MPL2) suits a library linked into hosts, where GSL's GPL would not, and one or two
// parameters over a strip of tens of instruments is exactly the small dense problem MINPACK
// was written for. The Jacobian is a forward difference, each column one engine batch.
#include <Eigen/Core>
#include <cmath>
#include <string>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>
#include <vector>

#include "risk/repricer.h"
#include "risk/search.h"
#include "zelt_risk.h"

namespace zelt_risk {
namespace {

constexpr double kWeightFloor = 1e-12;  // relative to the principal: a floor for w_i = 1/market

// The volatilities at which an instrument's price stands at the ends of what the model can
// give. A cap's or a swap option's Vorlex price rises with the volatility, for any reversion,
// from the intrinsic value against the forward (as sigma -> 0) towards the value of receiving
// the strike bond for certain (as sigma -> infinity, the zero-bond option's sigma_P grows
// without bound; Jamshidian 1989). At these two volatilities the prices are those limits to
// double precision (for start reversions up to about 1e3 per year), so a quote outside them
// is out of reach.
constexpr double kLowestVolatility = 1e-9;  // absolute, per year
constexpr double kHighestVolatility = 1e8;  // absolute, per year

// Residuals w_i (model_i - market_i) over the strip, parameters (log volatility[, log reversion]).
struct StripResiduals {
  using Scalar = double;
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

  Repricer* rp;
  const std::vector<double>* market;
  const std::vector<double>* weight;
  bool fit_reversion;
  double fixed_reversion;
  mutable int32_t call_status = 0;
  mutable int32_t row_status = 0;
  mutable int32_t batches = 0;

  int inputs() const { return fit_reversion ? 2 : 1; }
  int values() const { return static_cast<int>(market->size()); }

  int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& r) const {
    std::vector<double> model;
    std::vector<int32_t> st;
    ++batches;
    call_status = rp->price(nullptr, reprice(p), model, st);
    if (call_status != 0) return -1;  // a negative return stops Eigen's minimiser
    for (size_t i = 0; i < model.size(); ++i) {
      if (st[i] != 0) {
        row_status = st[i];
        return -1;
      }
      r[i] = (*weight)[i] * (model[i] - (*market)[i]);
    }
    return 0;
  }
  Reprice reprice(const Eigen::VectorXd& p) const {
    Reprice r;
    r.numbers.push_back({"volatility", {std::exp(p[0])}});
    r.numbers.push_back({"reversion", {fit_reversion ? std::exp(p[1]) : fixed_reversion}});
    return r;
  }
};

// The caller's columns under the names another function gives the same terms.
std::vector<zelt_column> renamed(const zelt_column* c, int32_t nc, const std::string& function) {
  std::vector<zelt_column> out(c, c + (nc > 0 ? nc : 0));
  if (function == "tree_cap")
    for (zelt_column& x : out) {
      if (std::string(x.name) == "start_years")
        x.name = "cap_start";
      else if (std::string(x.name) == "end_years")
        x.name = "cap_maturity";
    }
  return out;
}

// Marks the rows whose market price no volatility reaches: below the price at
// kLowestVolatility (a negative price, or one under the intrinsic value) ZELT_RISK_BELOW_RANGE,
// above the price at kHighestVolatility ZELT_RISK_ABOVE_RANGE. Returns 0, ZELT_RISK_BAD_REQUEST
// when a row was marked, or the engine's call error. An end that does not price leaves its
// side of the row unchecked.
int32_t reachable(Repricer& rp, const std::vector<double>& market, double reversion,
                  int32_t* statuses) {
  bool out = false;
  for (const double volatility : {kLowestVolatility, kHighestVolatility}) {
    Reprice r;
    r.numbers.push_back({"volatility", {volatility}});
    r.numbers.push_back({"reversion", {reversion}});
    std::vector<double> end;
    std::vector<int32_t> st;
    if (int32_t rc = rp.price(nullptr, r, end, st)) return rc;
    const bool low = volatility == kLowestVolatility;
    for (size_t i = 0; i < market.size(); ++i) {
      if (st[i] != 0 || !std::isfinite(end[i])) continue;
      if (low ? market[i] < end[i] : market[i] > end[i]) {
        statuses[i] = low ? ZELT_RISK_BELOW_RANGE : ZELT_RISK_ABOVE_RANGE;
        out = true;
      }
    }
  }
  return out ? ZELT_RISK_BAD_REQUEST : 0;
}

}  // namespace
}  // namespace zelt_risk

using namespace zelt_risk;

extern "C" ZELT_RISK_API int32_t zelt_risk_calibrate(
    const char* function, int64_t n, const zelt_column* columns, int32_t ncolumns,
    const zelt_table* tables, int32_t ntables, const zelt_options* options, const double* quotes,
    int32_t quote_kind, double start_volatility, double start_reversion, int32_t fit_reversion,
    int32_t tree_steps, zelt_risk_fit* fit, double* market_prices, double* model_prices,
    double* tree_prices, int32_t* statuses, char* error, size_t error_capacity) {
  const std::string f = function ? function : "";
  const bool cap = f == "vorlex_cap";
  if (!cap && f != "vorlex_swap_option")
    return call_error(error, error_capacity, ZELT_RISK_NOT_APPLICABLE,
                      "calibration fits vorlex_cap or vorlex_swap_option (got '" + f + "')");
  Repricer rp(function, n, columns, ncolumns, tables, ntables, options);
  if (!rp.ok()) return call_error(error, error_capacity, rp.error_code(), rp.error());
  if (rp.column("volatility") || rp.column("reversion"))
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "volatility and reversion are what is fitted: leave their columns out");
  if (fit == nullptr || quotes == nullptr || statuses == nullptr)
    return call_error(error, error_capacity, ZELT_ENGINE_BAD_CALL,
                      "quotes, fit and statuses are required");
  if (quote_kind != 0 && quote_kind != 1)
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "quote_kind must be 0 (prices) or 1 (Black volatilities), got " +
                          std::to_string(quote_kind));
  if (!(start_volatility > 0) || !(start_reversion > 0))
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "the start volatility and reversion must be above 0");
  const int32_t params = fit_reversion ? 2 : 1;
  if (n < params)
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "fitting " + std::to_string(params) +
                          " parameter(s) needs at least as many instruments (got " +
                          std::to_string(n) + ")");

  // Market prices: the quotes, or Black's prices at the quoted volatilities.
  std::vector<double> market(quotes, quotes + n);
  std::vector<int32_t> st(n, 0);
  if (quote_kind == 1) {
    Repricer black(cap ? "black_cap" : "black_swap_option", n, columns, ncolumns, tables, ntables,
                   &rp.options());
    if (!black.ok()) return call_error(error, error_capacity, black.error_code(), black.error());
    Reprice r;
    r.numbers.push_back({"volatility", market});
    r.forward_messages = true;
    if (int32_t rc = black.price(nullptr, r, market, st))
      return call_error(error, error_capacity, rc, black.error());
  }
  std::vector<double> weight(n);
  bool bad_row = false;
  for (int64_t i = 0; i < n; ++i) {
    statuses[i] = st[i];
    const double principal = std::fabs(rp.number("principal", i));
    const double floor =
        kWeightFloor * (std::isfinite(principal) && principal > 0 ? principal : 1.0);
    weight[i] = 1.0 / std::fmax(std::fabs(market[i]), floor);
    if (st[i] != 0 || !std::isfinite(market[i])) {
      bad_row = true;
      if (st[i] == 0) statuses[i] = ZELT_ENGINE_REFUSED;
    }
    if (market_prices) market_prices[i] = market[i];
  }
  if (bad_row)
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "a market quote is not a finite price (see the row statuses)");
  if (int32_t rc = reachable(rp, market, start_reversion, statuses))
    return call_error(error, error_capacity, rc,
                      rc == ZELT_RISK_BAD_REQUEST
                          ? "a market quote lies outside the prices the model gives at any "
                            "volatility (see the row statuses)"
                          : rp.error());

  StripResiduals res{&rp, &market, &weight, fit_reversion != 0, start_reversion};
  Eigen::VectorXd p(params);
  p[0] = std::log(start_volatility);
  if (fit_reversion) p[1] = std::log(start_reversion);
  Eigen::NumericalDiff<StripResiduals> diff(res);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<StripResiduals>> lm(diff);
  lm.parameters.ftol = 1e-15;
  lm.parameters.xtol = 1e-15;
  lm.parameters.maxfev = 400;
  const int status = lm.minimize(p);
  const StripResiduals& used = diff;  // NumericalDiff holds its own copy of the functor
  if (used.call_status != 0) return call_error(error, error_capacity, used.call_status, rp.error());
  if (used.row_status != 0)
    return call_error(error, error_capacity, ZELT_RISK_PRICING_FAILED,
                      "an instrument did not price at trial parameters (status " +
                          std::to_string(used.row_status) + ")");

  fit->volatility = std::exp(p[0]);
  fit->reversion = fit_reversion ? std::exp(p[1]) : start_reversion;
  fit->iterations = static_cast<int32_t>(lm.iter);
  fit->evaluations = used.batches;
  fit->solver_status = status;

  std::vector<double> model;
  if (int32_t rc = rp.price(nullptr, used.reprice(p), model, st))
    return call_error(error, error_capacity, rc, rp.error());
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (st[i] != 0) statuses[i] = st[i];
    if (model_prices) model_prices[i] = model[i];
    const double e = (model[i] - market[i]) * weight[i];
    sum += e * e;
  }
  fit->rms_relative_error = std::sqrt(sum / n);

  if (tree_prices) {
    const std::string tree = cap ? "tree_cap" : "tree_swap_option";
    const std::vector<zelt_column> tc = renamed(columns, ncolumns, tree);
    Repricer tr(tree.c_str(), n, tc.data(), static_cast<int32_t>(tc.size()), tables, ntables,
                &rp.options());
    if (!tr.ok()) return call_error(error, error_capacity, tr.error_code(), tr.error());
    Reprice r = used.reprice(p);
    if (tree_steps > 0) r.ints.push_back({"steps", {tree_steps}});
    r.ints.push_back({"model", {0}});
    std::vector<double> tp;
    if (int32_t rc = tr.price(nullptr, r, tp, st))
      return call_error(error, error_capacity, rc, tr.error());
    for (int64_t i = 0; i < n; ++i) {
      tree_prices[i] = tp[i];
      if (st[i] != 0 && statuses[i] == 0) statuses[i] = st[i];
    }
  }
  call_error(error, error_capacity, 0, "");
  return 0;
}
