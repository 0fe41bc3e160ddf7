#include "risk/search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "risk/toms748_rows.h"
#include "zelt_risk.h"

namespace zelt_risk {

int32_t call_error(char* error, size_t capacity, int32_t code, const std::string& text) {
  if (error && capacity > 0) {
    const size_t k = std::min(capacity - 1, text.size());
    std::memcpy(error, text.data(), k);
    error[k] = '\0';
  }
  return code;
}

namespace {

void tell(const zelt_options& o, int64_t row, const std::string& text) {
  if (o.on_message) o.on_message(o.message_context, row, ZELT_ENGINE_REFUSAL, text.c_str());
}

std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

}  // namespace

double rounding_half_width(double target, double slope) {
  const double a = std::fabs(target);
  const double ulp = std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
  return 4 * ulp / std::fabs(slope);
}

int32_t search(Repricer& rp, const double* targets, const SearchSettings& s, const TrialSetter& set,
               SearchResult& out, const std::vector<int64_t>* only) {
  const int64_t n = rp.rows();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.x.assign(n, nan);
  out.price_low.assign(n, nan);
  out.price_high.assign(n, nan);
  out.bracket_low.assign(n, nan);
  out.bracket_high.assign(n, nan);
  out.status.assign(n, 0);
  out.evaluations.assign(n, 0);
  if (n == 0) return 0;

  // The grid: s.grid points, the ends exact, between them evenly in log (low > 0) or evenly.
  const int32_t g = std::max<int32_t>(2, s.grid);
  std::vector<double> grid(g);
  for (int32_t j = 0; j < g; ++j) {
    const double u = static_cast<double>(j) / (g - 1);
    grid[j] = s.low > 0 ? s.low * std::pow(s.high / s.low, u) : s.low + (s.high - s.low) * u;
  }
  grid.front() = s.low;
  grid.back() = s.high;

  // Rows with a target that is not a number are not priced.
  std::vector<int64_t> rows;
  const int64_t count = only ? static_cast<int64_t>(only->size()) : n;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t i = only ? (*only)[j] : j;
    if (std::isfinite(targets[i])) {
      rows.push_back(i);
    } else {
      out.status[i] = ZELT_ENGINE_REFUSED;
      tell(rp.options(), i,
           "the target price must be a finite number (got " + num(targets[i]) + ")");
    }
  }

  // One batch prices every row at every grid point.
  std::vector<int64_t> subset;
  std::vector<double> trial;
  subset.reserve(rows.size() * g);
  trial.reserve(rows.size() * g);
  for (int32_t j = 0; j < g; ++j)
    for (int64_t i : rows) {
      subset.push_back(i);
      trial.push_back(grid[j]);
    }
  Reprice r;
  set(trial, r);
  std::vector<double> p;
  std::vector<int32_t> st;
  if (int32_t rc = rp.price(&subset, r, p, st)) return rc;

  const size_t m = rows.size();
  std::vector<RootRow> roots;
  std::vector<int64_t> root_row;
  for (size_t k = 0; k < m; ++k) {
    const int64_t i = rows[k];
    out.evaluations[i] = g;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    int32_t bad = 0;
    for (int32_t j = 0; j < g; ++j) {
      const size_t at = j * m + k;
      if (st[at] != 0 && bad == 0) bad = st[at];
      if (st[at] == 0) {
        lo = std::min(lo, p[at]);
        hi = std::max(hi, p[at]);
      }
    }
    out.price_low[i] = lo;
    out.price_high[i] = hi;
    if (bad != 0) {
      out.status[i] = bad;
      tell(rp.options(), i,
           "the price at a " + std::string(s.what) + " of the bracket [" + num(s.low) + ", " +
               num(s.high) + "] failed with status " + std::to_string(bad));
      continue;
    }
    // The lowest sub-bracket where the price crosses the target.
    const double t = targets[i];
    int32_t found = -1;
    for (int32_t j = 0; j + 1 < g && found < 0; ++j) {
      const double f0 = p[j * m + k] - t, f1 = p[(j + 1) * m + k] - t;
      if (f0 == 0 || f1 == 0 || (f0 < 0) != (f1 < 0)) found = j;
    }
    if (found < 0) {
      const bool below = t < lo;
      out.status[i] = below ? ZELT_RISK_BELOW_RANGE : ZELT_RISK_ABOVE_RANGE;
      tell(rp.options(), i,
           "the price " + num(t) + " is " + (below ? "below" : "above") +
               " what this instrument is worth for any " + s.what + " in [" + num(s.low) + ", " +
               num(s.high) + "]: attainable prices run from " + num(lo) + " to " + num(hi));
      continue;
    }
    RootRow rr;
    rr.low = grid[found];
    rr.high = grid[found + 1];
    rr.f_low = p[found * m + k] - t;
    rr.f_high = p[(found + 1) * m + k] - t;
    rr.f_tolerance = s.price_tolerance * std::fabs(t);
    out.bracket_low[i] = rr.low;
    out.bracket_high[i] = rr.high;
    roots.push_back(rr);
    root_row.push_back(i);
  }

  // Buffers kept across the rounds: each round's batch is smaller than the last, so nothing is
  // allocated (or returned to the system) once the first round has run.
  int32_t call_status = 0;
  std::vector<int64_t> sub;
  std::vector<double> px, trial_x;
  std::vector<int32_t> sx;
  Reprice rr;
  solve_rows(
      roots, s.tolerance, s.max_evaluations,
      [&](const std::vector<double>& x, const std::vector<int64_t>& which, std::vector<double>& f) {
        if (call_status != 0) return;  // values stay NaN: every row stops
        sub.resize(which.size());
        for (size_t k = 0; k < which.size(); ++k) sub[k] = root_row[which[k]];
        set(x, rr);
        call_status = rp.price(&sub, rr, px, sx);
        if (call_status != 0) return;
        for (size_t k = 0; k < which.size(); ++k)
          f[k] = sx[k] == 0 ? px[k] - targets[sub[k]] : std::numeric_limits<double>::quiet_NaN();
      },
      rp.options().threads);
  if (call_status != 0) return call_status;

  for (size_t k = 0; k < roots.size(); ++k) {
    const RootRow& rr = roots[k];
    const int64_t i = root_row[k];
    out.evaluations[i] += rr.evaluations;
    switch (rr.status) {
      case RootStatus::kConverged: {
        // Flat: the target's rounding spans more than the tolerance, over the slope across the
        // final bracket. The interval adds the residual left at the root.
        const double slope = (rr.f_high - rr.f_low) / (rr.high - rr.low);
        const double rounding = rr.high > rr.low ? rounding_half_width(targets[i], slope) : 0.0;
        if (!(rounding > s.tolerance)) {
          out.x[i] = rr.root;
          break;
        }
        const double residual = std::fmin(std::fabs(rr.f_low), std::fabs(rr.f_high));
        const double hw = rounding + residual / std::fabs(slope);
        out.status[i] = ZELT_RISK_UNDETERMINED;
        out.bracket_low[i] = std::fmax(s.low, rr.root - hw);
        out.bracket_high[i] = std::fmin(s.high, rr.root + hw);
        tell(rp.options(), i,
             "the price " + num(targets[i]) + " fixes the " + s.what + " only to [" +
                 num(out.bracket_low[i]) + ", " + num(out.bracket_high[i]) +
                 "]: the price moves by less than its rounding over a span wider than the "
                 "tolerance " +
                 num(s.tolerance));
        break;
      }
      case RootStatus::kMaxEvaluations:
        out.x[i] = rr.root;
        out.status[i] = ZELT_RISK_NOT_CONVERGED;
        tell(rp.options(), i,
             std::string("the ") + s.what + " search stopped after " +
                 std::to_string(out.evaluations[i]) + " prices with the root in [" + num(rr.low) +
                 ", " + num(rr.high) + "]");
        break;
      case RootStatus::kNotBracketed:
      case RootStatus::kEvaluationFailed:
        out.status[i] = ZELT_RISK_PRICING_FAILED;
        tell(rp.options(), i,
             std::string("a trial ") + s.what + " in [" + num(rr.low) + ", " + num(rr.high) +
                 "] did not price");
        break;
    }
  }
  return 0;
}

}  // namespace zelt_risk
