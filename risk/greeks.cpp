// Sensitivities by bump and reprice: central differences, one engine batch per bumped side,
// the curve read once per bump (the bumped curve is one shared table, or the caller's per-row
// curves bumped together). The bumps are listed in include/zelt_risk.h.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "risk/repricer.h"
#include "risk/search.h"
#include "zelt_risk.h"

namespace zelt_risk {
namespace {

constexpr double kSpotBump = 1e-3;       // relative to the spot
constexpr double kVolBump = 1e-4;        // volatility, decimal per year
constexpr double kVolPoint = 0.01;       // one volatility point
constexpr double kBasisPoint = 1e-4;
constexpr double kOneOverDays = 0.0027397260273972603;  // 1/365 as stored by the pricing code
constexpr const char* kCurve = "zero_curve";

const char* measure_names[ZELT_RISK_MEASURES] = {"price", "delta", "gamma", "vega", "rho", "theta", "dv01"};


bool applies(const FunctionInfo& f, int32_t m) {
  switch (m) {
    case ZELT_RISK_PRICE: return true;
    case ZELT_RISK_DELTA:
    case ZELT_RISK_GAMMA: return f.argument("spot") != nullptr;
    case ZELT_RISK_VEGA: return f.volatility_argument() != nullptr;
    case ZELT_RISK_RHO: return f.argument("rate") != nullptr;
    case ZELT_RISK_THETA: return true;
    case ZELT_RISK_DV01: return f.has_table(kCurve);
    default: return false;
  }
}

// The values of a number argument over all rows (its column, else NaN: the engine's default
// is not known here, so a bumped argument must be given).
std::vector<double> values_of(const Repricer& rp, const std::string& name) {
  std::vector<double> v(rp.rows());
  for (int64_t i = 0; i < rp.rows(); ++i) v[i] = rp.number(name, i);
  return v;
}

// The caller's curve with the rates of points [0, count) moved by `shift` (count < 0: all).
TableOverride shifted_curve(const zelt_table& t, double shift, int64_t count) {
  TableOverride o{kCurve, std::vector<double>(t.xy, t.xy + 2 * t.points), {}};
  const int64_t last = count < 0 ? t.points : count;
  for (int64_t k = 0; k < last; ++k) o.xy[2 * k + 1] += shift;
  return o;
}

void keep_first(std::vector<int32_t>& into, const std::vector<int32_t>& s) {
  for (size_t i = 0; i < into.size(); ++i)
    if (into[i] == 0) into[i] = s[i];
}

}  // namespace
}  // namespace zelt_risk

using namespace zelt_risk;

extern "C" ZELT_RISK_API const char* zelt_risk_measure_name(int32_t measure) {
  return measure >= 0 && measure < ZELT_RISK_MEASURES ? measure_names[measure] : nullptr;
}

extern "C" ZELT_RISK_API int32_t zelt_risk_measure_applies(const char* function, int32_t measure) {
  const FunctionInfo* f = function ? find_function(function) : nullptr;
  if (f == nullptr || f->display) return -1;
  return applies(*f, measure) ? 1 : 0;
}

extern "C" ZELT_RISK_API int32_t zelt_risk_greeks(const char* function, int64_t n, const zelt_column* columns,
                                                  int32_t ncolumns, const zelt_table* tables, int32_t ntables,
                                                  const zelt_options* options, double* const* outputs,
                                                  int32_t* statuses, char* error, size_t error_capacity) {
  Repricer rp(function, n, columns, ncolumns, tables, ntables, options);
  if (!rp.ok()) return call_error(error, error_capacity, rp.error_code(), rp.error());
  if (outputs == nullptr || (n > 0 && statuses == nullptr))
    return call_error(error, error_capacity, ZELT_ENGINE_BAD_CALL, "outputs and statuses are required");
  const FunctionInfo& f = rp.info();
  for (int32_t m = 0; m < ZELT_RISK_MEASURES; ++m)
    if (outputs[m] && !applies(f, m))
      return call_error(error, error_capacity, ZELT_RISK_NOT_APPLICABLE,
                        f.name + " has no " + measure_names[m] + ": it takes no " +
                            (m == ZELT_RISK_DV01 ? "zero curve" : m == ZELT_RISK_RHO ? "rate" :
                             m == ZELT_RISK_VEGA ? "volatility" : "spot"));

  std::vector<int32_t> status(n, 0);
  std::vector<double> base;
  std::vector<int32_t> st;
  auto fail = [&](int32_t rc) { return call_error(error, error_capacity, rc, rp.error()); };
  Reprice plain;
  plain.forward_messages = true;
  if (int32_t rc = rp.price(nullptr, plain, base, st)) return fail(rc);
  keep_first(status, st);
  if (outputs[ZELT_RISK_PRICE]) std::memcpy(outputs[ZELT_RISK_PRICE], base.data(), n * sizeof(double));

  // A central difference in one number argument: h per row.
  auto two_sided = [&](const std::string& name, const std::vector<double>& x, const std::vector<double>& h,
                       std::vector<double>& up, std::vector<double>& down) -> int32_t {
    Reprice ru, rd;
    ru.numbers.push_back({name, std::vector<double>(n)});
    rd.numbers.push_back({name, std::vector<double>(n)});
    for (int64_t i = 0; i < n; ++i) {
      ru.numbers[0].values[i] = x[i] + h[i];
      rd.numbers[0].values[i] = x[i] - h[i];
    }
    std::vector<int32_t> s;
    if (int32_t rc = rp.price(nullptr, ru, up, s)) return rc;
    keep_first(status, s);
    if (int32_t rc = rp.price(nullptr, rd, down, s)) return rc;
    keep_first(status, s);
    return 0;
  };
  auto need = [&](const std::string& name) -> bool {
    if (rp.column(name)) return true;
    call_error(error, error_capacity, ZELT_ENGINE_MISSING_ARGUMENT,
               "a bump of " + name + " needs its column (the default is not bumped)");
    return false;
  };

  std::vector<double> up, down;
  if (outputs[ZELT_RISK_DELTA] || outputs[ZELT_RISK_GAMMA]) {
    if (!need("spot")) return ZELT_ENGINE_MISSING_ARGUMENT;
    const std::vector<double> s = values_of(rp, "spot");
    std::vector<double> h(n);
    for (int64_t i = 0; i < n; ++i) h[i] = kSpotBump * s[i];
    if (int32_t rc = two_sided("spot", s, h, up, down)) return fail(rc);
    for (int64_t i = 0; i < n; ++i) {
      if (outputs[ZELT_RISK_DELTA]) outputs[ZELT_RISK_DELTA][i] = (up[i] - down[i]) / (2 * h[i]);
      if (outputs[ZELT_RISK_GAMMA]) outputs[ZELT_RISK_GAMMA][i] = (up[i] - 2 * base[i] + down[i]) / (h[i] * h[i]);
    }
  }
  if (outputs[ZELT_RISK_VEGA]) {
    const std::string vol = f.volatility_argument();
    if (!need(vol)) return ZELT_ENGINE_MISSING_ARGUMENT;
    const std::vector<double> s = values_of(rp, vol);
    std::vector<double> h(n);
    for (int64_t i = 0; i < n; ++i) h[i] = std::fmin(kVolBump, s[i] / 2);
    if (int32_t rc = two_sided(vol, s, h, up, down)) return fail(rc);
    for (int64_t i = 0; i < n; ++i) outputs[ZELT_RISK_VEGA][i] = (up[i] - down[i]) / (2 * h[i]) * kVolPoint;
  }
  if (outputs[ZELT_RISK_RHO]) {
    if (!need("rate")) return ZELT_ENGINE_MISSING_ARGUMENT;
    const std::vector<double> r = values_of(rp, "rate");
    if (int32_t rc = two_sided("rate", r, std::vector<double>(n, kBasisPoint), up, down)) return fail(rc);
    for (int64_t i = 0; i < n; ++i) outputs[ZELT_RISK_RHO][i] = (up[i] - down[i]) / 2;
  }
  if (outputs[ZELT_RISK_THETA]) {
    // One day on: every time to a date of the contract shortens by a day, the time already
    // elapsed of an averaging period lengthens by one; the valuation date moves with them.
    Reprice later;
    if (f.uses_today || rp.options().today_per_row) later.day_shift = 1;
    for (const FunctionInfo::Argument& a : f.arguments) {
      if (!a.is_number || a.unit != "years" || !rp.column(a.name)) continue;
      const double step = a.name == "elapsed_time" ? kOneOverDays : -kOneOverDays;
      std::vector<double> v = values_of(rp, a.name);
      for (double& x : v) x += step;
      later.numbers.push_back({a.name, v});
    }
    if (const zelt_table* d = rp.table("dividends")) {
      TableOverride o{"dividends", std::vector<double>(d->xy, d->xy + 2 * d->points), {}};
      for (int64_t k = 0; k < d->points; ++k) o.xy[2 * k] -= kOneOverDays;
      if (d->row_offsets) o.offsets.assign(d->row_offsets, d->row_offsets + n + 1);
      later.tables.push_back(std::move(o));
    }
    std::vector<int32_t> s;
    if (int32_t rc = rp.price(nullptr, later, up, s)) return fail(rc);
    keep_first(status, s);
    for (int64_t i = 0; i < n; ++i) outputs[ZELT_RISK_THETA][i] = up[i] - base[i];
  }
  if (outputs[ZELT_RISK_DV01]) {
    const zelt_table* c = rp.table(kCurve);
    if (c == nullptr || c->points == 0)
      return call_error(error, error_capacity, ZELT_ENGINE_MISSING_ARGUMENT,
                        "a DV01 needs a zero_curve with points to shift");
    std::vector<int32_t> s;
    for (double sign : {1.0, -1.0}) {
      Reprice r;
      r.tables.push_back(shifted_curve(*c, sign * kBasisPoint, -1));
      if (c->row_offsets) r.tables.back().offsets.assign(c->row_offsets, c->row_offsets + n + 1);
      if (int32_t rc = rp.price(nullptr, r, sign > 0 ? up : down, s)) return fail(rc);
      keep_first(status, s);
    }
    for (int64_t i = 0; i < n; ++i) outputs[ZELT_RISK_DV01][i] = (down[i] - up[i]) / 2;
  }
  for (int64_t i = 0; i < n; ++i) {
    statuses[i] = status[i];
    if (status[i] != 0)
      for (int32_t m = 0; m < ZELT_RISK_MEASURES; ++m)
        if (outputs[m]) outputs[m][i] = NAN;
  }
  call_error(error, error_capacity, 0, "");
  return 0;
}

extern "C" ZELT_RISK_API int32_t zelt_risk_key_rate_deltas(const char* function, int64_t n,
                                                           const zelt_column* columns, int32_t ncolumns,
                                                           const zelt_table* tables, int32_t ntables,
                                                           const zelt_options* options, double* deltas,
                                                           int32_t* statuses, char* error,
                                                           size_t error_capacity) {
  Repricer rp(function, n, columns, ncolumns, tables, ntables, options);
  if (!rp.ok()) return call_error(error, error_capacity, rp.error_code(), rp.error());
  if (!rp.info().has_table(kCurve))
    return call_error(error, error_capacity, ZELT_RISK_NOT_APPLICABLE, rp.info().name + " takes no zero curve");
  const zelt_table* c = rp.table(kCurve);
  if (c == nullptr || c->points == 0 || c->row_offsets != nullptr)
    return call_error(error, error_capacity, ZELT_RISK_BAD_REQUEST,
                      "key-rate deltas need one zero_curve with points, shared by every row");
  if (n > 0 && (deltas == nullptr || statuses == nullptr))
    return call_error(error, error_capacity, ZELT_ENGINE_BAD_CALL, "deltas and statuses are required");
  // Key rate k is the central difference between shifting points 0..k and points 0..k-1:
  //   KRD_k = [P(y - h S_k) - P(y + h S_k)]/2 - [P(y - h S_(k-1)) - P(y + h S_(k-1))]/2,
  // S_k the indicator of points 0..k. Each is the central bump of point k alone up to terms of
  // third order in h (the even terms cancel between the two sides), and the sum telescopes to
  // [P(y - h) - P(y + h)]/2, the DV01, exactly but for rounding. The last shift is the parallel
  // one.
  std::vector<int32_t> status(n, 0), s;
  std::vector<double> up, down, previous(n, 0.0);
  const int64_t points = c->points;
  for (int64_t k = 0; k < points; ++k) {
    Reprice ru, rd;
    ru.tables.push_back(shifted_curve(*c, kBasisPoint, k + 1));
    rd.tables.push_back(shifted_curve(*c, -kBasisPoint, k + 1));
    ru.forward_messages = k == 0;
    if (int32_t rc = rp.price(nullptr, ru, up, s)) return call_error(error, error_capacity, rc, rp.error());
    keep_first(status, s);
    if (int32_t rc = rp.price(nullptr, rd, down, s)) return call_error(error, error_capacity, rc, rp.error());
    keep_first(status, s);
    for (int64_t i = 0; i < n; ++i) {
      const double cumulative = (down[i] - up[i]) / 2;
      deltas[i * points + k] = cumulative - previous[i];
      previous[i] = cumulative;
    }
  }
  for (int64_t i = 0; i < n; ++i) {
    statuses[i] = status[i];
    if (status[i] != 0)
      for (int64_t k = 0; k < points; ++k) deltas[i * points + k] = NAN;
  }
  call_error(error, error_capacity, 0, "");
  return 0;
}
