// The C interface of libzelt_curves.so (include/zelt_curves.h): arguments checked, the
// valuation date read once, the room's functions called, results and messages written.
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "curves/bootstrap.h"
#include "curves/fit.h"
#include "curves/quote_rows.h"
#include "curves/repricing.h"
#include "zelt_curves.h"
#include "zelt_risk.h"

namespace zelt_curves {
namespace {

// Cuts the text to fit: at most capacity - 1 bytes are copied, so the terminating zero has room.
// With a capacity of 8, a 10-byte message keeps its first 7 bytes and error[7] is the zero. A
// capacity of 0 must return first, because capacity - 1 would wrap round to a huge size.
void write_error(const std::string& text, char* error, size_t capacity) {
  if (error == nullptr || capacity == 0) return;
  const size_t k = std::min(text.size(), capacity - 1);
  std::memcpy(error, text.data(), k);
  error[k] = '\0';
}

// The caller's options with the valuation date fixed for the whole call.
zelt_options call_options(const zelt_options* given) {
  // The defaults come first so that a NULL `given` still yields a full set; a caller's struct then
  // replaces them whole, not field by field.
  zelt_options o;
  zelt_engine_default_options(&o);
  if (given != nullptr) o = *given;
  // A `today` of 0 asks for the local calendar date, packed in decimal digits as year, month, day;
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions. Reading the clock once
  // keeps batches on either side of midnight from using different valuation dates.
  if (o.today == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    o.today = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  }
  return o;
}

// The options of the room's own engine batches: the rows are checked here, and the engine's
// messages would name its rows, not the caller's.
zelt_options batch_options(const zelt_options& call) {
  zelt_options o = call;
  // Per-row dates belong to the caller's rows, while a batch here has one row a trial or more;
  // `today`, copied above, dates them all.
  o.today_per_row = nullptr;
  o.checks = 0;
  o.on_message = nullptr;
  o.message_context = nullptr;
  return o;
}

// What a call works from once its quotes have passed. `options` serves the row checks and the
// pricing of the caller's own rows, `batches` the repricing of the quotes; both carry the same
// valuation date.
struct Call {
  zelt_options options;
  zelt_options batches;
  std::vector<Row> rows;
};

// Hands the status back so that a caller can report and return in one statement. A row of -1 means
// that no single quote is to blame. The other fields of `result` stay as they are, so counts and
// reach written earlier survive the failure.
int32_t fail(int32_t status, const std::string& text, int64_t row, zelt_curves_result* result,
             char* error, size_t capacity) {
  write_error(text, error, capacity);
  if (result != nullptr) result->failed_row = row;
  return status;
}

// Run before the arguments are checked, so that an early return leaves -1, NaN and 0 instead of
// the values of a previous call.
void reset(zelt_curves_result* result) {
  if (result == nullptr) return;
  result->failed_row = -1;
  result->reach_low = result->reach_high = std::numeric_limits<double>::quiet_NaN();
  result->evaluations = 0;
  result->iterations = 0;
}

// The fault of the knot times of a fit, or "".
std::string knot_fault(const double* times, int64_t nknots, int64_t n) {
  if (times == nullptr || nknots < 1) return "no knot times given (knot_times NULL or nknots < 1)";
  if (nknots > n)
    return std::to_string(nknots) + " knots for " + std::to_string(n) +
           " quotes: a fit needs at least as many quotes as knots";
  // The times must rise strictly, since two knots at one time would leave no single rate there.
  // Times 1, 2, 2 fail at knot 2, which is named with its predecessor, knot 1.
  for (int64_t k = 0; k < nknots; ++k) {
    if (!(std::isfinite(times[k]) && times[k] > 0))
      return "knot " + std::to_string(k) + " (" + number_text(times[k]) +
             " years) is not a time after the valuation date";
    if (k > 0 && !(times[k] > times[k - 1]))
      return "knot " + std::to_string(k) + " (" + number_text(times[k]) +
             " years) is not after knot " + std::to_string(k - 1) +
             "; give the knots in increasing order";
  }
  return "";
}

// Checks the call and its rows; ZELT_CURVES_OK or the failure, already reported.
int32_t open_call(const zelt_curves_quote* quotes, int64_t n, const zelt_options* options,
                  bool ordered, Call& c, zelt_curves_result* result, char* error, size_t capacity) {
  if (quotes == nullptr || n < 1)
    return fail(ZELT_CURVES_BAD_REQUEST, "no quotes given (quotes NULL or n < 1)", -1, result,
                error, capacity);
  // The date is fixed before the batch options are copied from these; in the other order the
  // batches could still hold a `today` of 0.
  c.options = call_options(options);
  c.batches = batch_options(c.options);
  std::string text;
  int64_t row = -1;
  // `ordered` is true for the bootstrap, where each quote adds a knot after the last one, and
  // false where quotes may come in any order or share a day. The checks get the caller's options,
  // not the batch ones, so that warnings reach the caller's handler.
  const int32_t s = check_rows(quotes, n, ordered, c.options, c.rows, text, row);
  return s == ZELT_CURVES_OK ? s : fail(s, text, row, result, error, capacity);
}

// Each row's repricing error off `curve`: one trial a row.
int32_t repricing_errors(const std::vector<Row>& rows, Repricing& pricing, const double* xy,
                         int64_t points, std::vector<double>& out) {
  // All trials point at the same knots without owning them, so `xy` must stay alive and unmoved
  // until errors() returns. The trials are pushed in row order, which makes out[i] the error of
  // row i.
  std::vector<Trial> trials;
  for (size_t i = 0; i < rows.size(); ++i) trials.push_back({static_cast<int64_t>(i), xy, points});
  return pricing.errors(trials, out);
}

// The bootstrap with its residuals and, when asked, its Jacobian; shared by the two calls that
// build a curve.
int32_t build(Call& c, Curve& curve, std::vector<double>* residuals, std::vector<double>* jac,
              zelt_curves_result* result, char* error, size_t capacity) {
  // One Repricing serves the solve, the residuals and the Jacobian, so its batch count covers all
  // three.
  Repricing pricing(c.rows, c.batches);
  Outcome o = bootstrap(c.rows, pricing, curve);
  // Each later stage runs only if the status is still OK, because residuals and Jacobian need the
  // finished curve. A failed stage leaves `curve` as it stands, for the caller to read.
  if (o.status == ZELT_CURVES_OK && residuals != nullptr) {
    o.status = repricing_errors(c.rows, pricing, curve.xy.data(), curve.points(), *residuals);
    if (o.status != ZELT_CURVES_OK) o.error = pricing.error();
  }
  if (o.status == ZELT_CURVES_OK && jac != nullptr) o = knot_jacobian(c.rows, pricing, curve, *jac);
  // Written on success and failure alike, and before fail(), which adds only the failed row.
  if (result != nullptr) {
    result->evaluations = pricing.batches();
    result->reach_low = o.reach_low;
    result->reach_high = o.reach_high;
  }
  return o.status == ZELT_CURVES_OK
             ? o.status
             : fail(o.status, o.error, o.failed_row, result, error, capacity);
}

}  // namespace
}  // namespace zelt_curves

using namespace zelt_curves;

extern "C" {

int32_t zelt_curves_bootstrap(const zelt_curves_quote* quotes, int64_t n,
                              const zelt_options* options, double* times, double* rates,
                              double* residuals, double* jacobian, zelt_curves_result* result,
                              char* error, size_t error_capacity) {
  reset(result);
  write_error("", error, error_capacity);
  if (times == nullptr || rates == nullptr)
    return fail(ZELT_CURVES_BAD_REQUEST, "times and rates must be given", -1, result, error,
                error_capacity);
  Call c;
  int32_t s = open_call(quotes, n, options, true, c, result, error, error_capacity);
  // The outputs are filled with NaN before the status is looked at, so rejected quotes leave no
  // stale numbers behind. With quotes NULL nothing is filled, as n then describes no rows.
  for (int64_t k = 0; k < n && quotes != nullptr; ++k)
    times[k] = rates[k] = std::numeric_limits<double>::quiet_NaN();
  if (s != ZELT_CURVES_OK) return s;
  Curve curve;
  std::vector<double> res, jac;
  s = build(c, curve, residuals ? &res : nullptr, jacobian ? &jac : nullptr, result, error,
            error_capacity);
  // Copied before the status is returned, so a failed bootstrap still hands over the knots it
  // solved. If row 3 of 5 fails, entries 0 to 2 hold knots and entries 3 and 4 stay NaN. Residuals
  // and Jacobian are copied on full success only.
  for (int64_t k = 0; k < curve.points(); ++k) {
    times[k] = curve.xy[2 * k];
    rates[k] = curve.xy[2 * k + 1];
  }
  if (s != ZELT_CURVES_OK) return s;
  if (residuals != nullptr) std::copy(res.begin(), res.end(), residuals);
  if (jacobian != nullptr) std::copy(jac.begin(), jac.end(), jacobian);
  return ZELT_CURVES_OK;
}

int32_t zelt_curves_fit(const zelt_curves_quote* quotes, int64_t n, const double* weights,
                        const double* knot_times, int64_t nknots, const zelt_options* options,
                        double* rates, double* residuals, zelt_curves_result* result, char* error,
                        size_t error_capacity) {
  reset(result);
  write_error("", error, error_capacity);
  if (rates == nullptr)
    return fail(ZELT_CURVES_BAD_REQUEST, "rates must be given", -1, result, error, error_capacity);
  Call c;
  int32_t s = open_call(quotes, n, options, false, c, result, error, error_capacity);
  if (s != ZELT_CURVES_OK) return s;
  // Comes after open_call, which has made sure that n is at least 1, so the comparison of knots
  // with quotes has a meaning.
  const std::string fault = knot_fault(knot_times, nknots, n);
  if (!fault.empty())
    return fail(ZELT_CURVES_BAD_REQUEST, fault, -1, result, error, error_capacity);
  // Default weights put price and rate errors on one scale: a bond is quoted per 100, so an error
  // of 0.01 in its price times 0.01 gives 1e-4, the same as one basis point of a rate at weight 1.
  // Given weights are used as they are, for bonds too.
  std::vector<double> w(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    w[static_cast<size_t>(i)] = weights != nullptr                         ? weights[i]
                                : quotes[i].instrument == ZELT_CURVES_BOND ? 0.01
                                                                           : 1.0;
  const std::vector<double> times(knot_times, knot_times + nknots);
  Repricing pricing(c.rows, c.batches);
  Curve curve;
  FitReport report = fit_curve(c.rows, w, times, pricing, curve);
  Outcome& o = report.outcome;
  std::vector<double> res;
  // A fit that ran out of evaluations still gives its last rates and their residuals, together
  // with the failure status, so the caller can judge them. After other failures the curve was not
  // filled and must not be read. A repricing failure here replaces the fit's own status.
  if (o.status == ZELT_CURVES_OK || o.status == ZELT_CURVES_NOT_CONVERGED) {
    for (int64_t k = 0; k < nknots; ++k) rates[k] = curve.xy[2 * static_cast<size_t>(k) + 1];
    const int32_t r = repricing_errors(c.rows, pricing, curve.xy.data(), curve.points(), res);
    if (r != ZELT_CURVES_OK) o.status = r, o.error = pricing.error();
  }
  if (result != nullptr) {
    result->evaluations = pricing.batches();
    result->iterations = report.iterations;
  }
  // `res` is empty when the fit gave no curve; the size test then leaves the caller's residuals
  // untouched.
  if (residuals != nullptr && res.size() == static_cast<size_t>(n))
    std::copy(res.begin(), res.end(), residuals);
  return o.status == ZELT_CURVES_OK
             ? o.status
             : fail(o.status, o.error, o.failed_row, result, error, error_capacity);
}

int32_t zelt_curves_reprice(const zelt_curves_quote* quotes, int64_t n, const zelt_options* options,
                            const double* times, const double* rates, int64_t points,
                            double* residuals, char* error, size_t error_capacity) {
  write_error("", error, error_capacity);
  // Zero points is allowed, and only then may times and rates be NULL.
  if (residuals == nullptr || points < 0 || (points > 0 && (times == nullptr || rates == nullptr)))
    return fail(ZELT_CURVES_BAD_REQUEST,
                "residuals, and times and rates for points > 0, must be given", -1, nullptr, error,
                error_capacity);
  Call c;
  int32_t s = open_call(quotes, n, options, false, c, nullptr, error, error_capacity);
  if (s != ZELT_CURVES_OK) return s;
  std::vector<double> xy;
  // Interleaves the two arrays into the (time, rate) pairs that a trial expects.
  for (int64_t k = 0; k < points; ++k) xy.insert(xy.end(), {times[k], rates[k]});
  Repricing pricing(c.rows, c.batches);
  std::vector<double> res;
  s = repricing_errors(c.rows, pricing, xy.data(), points, res);
  if (s != ZELT_CURVES_OK) return fail(s, pricing.error(), -1, nullptr, error, error_capacity);
  std::copy(res.begin(), res.end(), residuals);
  return ZELT_CURVES_OK;
}

int32_t zelt_curves_forward_rates(const double* times, const double* rates, int64_t points,
                                  const zelt_options* options, const double* starts,
                                  const double* ends, int64_t m, double* forwards, char* error,
                                  size_t error_capacity) {
  if (starts == nullptr || ends == nullptr || forwards == nullptr || m < 1)
    return fail(ZELT_CURVES_BAD_REQUEST, "starts, ends and forwards must be given, m >= 1", -1,
                nullptr, error, error_capacity);
  // A forward is the rate a deposit (from today) or a fra quotes on the curve: its repricing
  // error at a quote of 0.
  std::vector<zelt_curves_quote> q(static_cast<size_t>(m));
  for (int64_t k = 0; k < m; ++k) {
    // Only a start of exactly 0 makes a deposit. A start of 0.001 years makes a fra, and as 0.365
    // days rounds to day 0, the row checks refuse it. Failures name the period by its index k,
    // since period k is row k.
    const bool spot = starts[k] == 0.0;
    q[static_cast<size_t>(k)] = {
        spot ? ZELT_CURVES_DEPOSIT : ZELT_CURVES_FRA, starts[k], ends[k], 0.0, 0, 0.0, 0};
  }
  return zelt_curves_reprice(q.data(), m, options, times, rates, points, forwards, error,
                             error_capacity);
}

int32_t zelt_curves_quote_deltas(const zelt_curves_quote* quotes, int64_t nquotes,
                                 const char* function, int64_t n, const zelt_column* columns,
                                 int32_t ncolumns, const zelt_table* tables, int32_t ntables,
                                 const zelt_options* options, double* deltas, double* values,
                                 int32_t* statuses, zelt_curves_result* result, char* error,
                                 size_t error_capacity) {
  reset(result);
  write_error("", error, error_capacity);
  if (deltas == nullptr || statuses == nullptr || n < 0 || ntables < 0 ||
      (ntables > 0 && tables == nullptr))
    return fail(ZELT_CURVES_BAD_REQUEST, "deltas and statuses must be given, n and ntables >= 0",
                -1, result, error, error_capacity);
  // The curve is appended below under this same name, so a table of the caller's with that name
  // would leave two candidates.
  for (int32_t k = 0; k < ntables; ++k)
    if (tables[k].name != nullptr && std::strcmp(tables[k].name, "zero_curve") == 0)
      return fail(ZELT_CURVES_BAD_REQUEST,
                  "a zero_curve table was given: the curve is the one bootstrapped from the quotes",
                  -1, result, error, error_capacity);
  Call c;
  int32_t s = open_call(quotes, nquotes, options, true, c, result, error, error_capacity);
  if (s != ZELT_CURVES_OK) return s;
  Curve curve;
  std::vector<double> jac;
  // The Jacobian is always needed here, as it carries sensitivities from the knots' rates to the
  // quotes.
  s = build(c, curve, nullptr, &jac, result, error, error_capacity);
  if (s != ZELT_CURVES_OK) return s;

  // Copies the table descriptors only, so the caller's array is not changed. The new entry points
  // into curve.xy, which must not be resized while `all` is in use.
  std::vector<zelt_table> all(tables, tables + ntables);
  all.push_back({"zero_curve", curve.xy.data(), curve.points(), nullptr});
  const int32_t nt = static_cast<int32_t>(all.size());
  const size_t q = static_cast<size_t>(nquotes);
  std::vector<double> krd(static_cast<size_t>(n) * q);
  // Uses c.options, not the batch options, because these are the caller's own rows: messages and
  // per-row dates apply to them. krd holds one row per priced row and one column per knot, and
  // there are as many knots as quotes.
  s = zelt_risk_key_rate_deltas(function, n, columns, ncolumns, all.data(), nt, &c.options,
                                krd.data(), statuses, error, error_capacity);
  if (s != ZELT_ENGINE_OK) return s;
  if (values != nullptr) {
    double* outputs[ZELT_RISK_MEASURES] = {values};
    // The statuses of this second run go to a local vector, so the caller's `statuses` keep those
    // of the delta run.
    std::vector<int32_t> price_status(static_cast<size_t>(n));
    s = zelt_risk_greeks(function, n, columns, ncolumns, all.data(), nt, &c.options, outputs,
                         price_status.data(), error, error_capacity);
    if (s != ZELT_ENGINE_OK) return s;
  }
  // A key-rate delta is -dV/d rate_k per basis point; a quote's basis point is 1e-4 of a rate
  // and 1e-4 of the principal (0.01 per 100) of a bond's price.
  std::vector<double> bp(q, 1.0);
  // A bond's basis point is 0.01 of its quote, 100 times the 1e-4 already inside the key-rate
  // delta; a rate quote's is 1e-4, hence factor 1.
  for (size_t j = 0; j < q; ++j)
    if (c.rows[j].quote.instrument == ZELT_CURVES_BOND) bp[j] = 100.0;
  for (int64_t i = 0; i < n; ++i) {
    const double* k_row = &krd[static_cast<size_t>(i) * q];
    double* d_row = &deltas[static_cast<size_t>(i) * q];
    for (size_t j = 0; j < q; ++j) d_row[j] = 0.0;
    for (size_t k = 0; k < q; ++k) {
      if (k_row[k] == 0.0) continue;
      const double* jk = &jac[k * q];
      // Chain rule over the knots, subtracting because the key-rate delta carries a minus sign.
      // Knot k depends on quotes 0 to k only, so j stops at k. With k_row = {2, 3} and Jacobian
      // rows {1, 0} and {0.1, 0.9}, d_row is {-(2 + 0.3), -2.7} = {-2.3, -2.7}.
      for (size_t j = 0; j <= k; ++j) d_row[j] -= k_row[k] * jk[j];
    }
    for (size_t j = 0; j < q; ++j) d_row[j] *= bp[j];
  }
  return ZELT_CURVES_OK;
}

}  // extern "C"
