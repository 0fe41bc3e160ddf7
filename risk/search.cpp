#include "risk/search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "risk/parallel_rows.h"
#include "risk/toms748_rows.h"
#include "zelt_risk.h"

namespace zelt_risk {

int32_t call_error(char* error, size_t capacity, int32_t code, const std::string& text) {
  if (error && capacity > 0) {
    // Text that does not fit is cut to leave room for the terminator: a capacity of 4 keeps three
    // characters.
    const size_t k = std::min(capacity - 1, text.size());
    std::memcpy(error, text.data(), k);
    error[k] = '\0';
  }
  return code;
}

namespace {

// Without a handler the text is dropped, and the row's status is the only trace of the failure.
void tell(const zelt_options& o, int64_t row, const std::string& text) {
  if (o.on_message) o.on_message(o.message_context, row, ZELT_ENGINE_REFUSAL, text.c_str());
}

std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// Within rounding of the target: 4 ulps of it.
bool within_rounding(double price, double target) {
  const double a = std::fabs(target);
  return std::fabs(price - target) <=
         4 * (std::nextafter(a, std::numeric_limits<double>::infinity()) - a);
}

// Converged rows whose bracket stayed wider than the span: priced at root -+ the span
// (one batch). Where both reprice the target within rounding the price is flat there, and the
// edges of the span that does are found by bisection in log x toward the bracket's ends (two
// prices a row per round), to about 1% of the span's edge.
int32_t probe_flat_rows(Repricer& rp, const double* targets, const SearchSettings& s,
                        const TrialSetter& set, const std::vector<int64_t>& wide,
                        SearchResult& out) {
  constexpr int kEdgeRounds = 12;
  std::vector<int64_t> sub;
  std::vector<double> x, p;
  std::vector<int32_t> st;
  Reprice r;
  for (int64_t i : wide) {
    sub.push_back(i);
    sub.push_back(i);
    x.push_back(std::fmax(s.low, out.x[i] - s.flat_span()));
    x.push_back(std::fmin(s.high, out.x[i] + s.flat_span()));
  }
  set(x, r);
  if (int32_t rc = rp.price(&sub, r, p, st)) return rc;
  // Flat rows: inside[k] / outside[k] for the low (2k) and high (2k + 1) edge.
  std::vector<int64_t> flat;
  std::vector<double> inside, outside;
  for (size_t k = 0; k < wide.size(); ++k) {
    const int64_t i = wide[k];
    out.evaluations[i] += 2;
    const bool low_in = st[2 * k] == 0 && within_rounding(p[2 * k], targets[i]);
    const bool high_in = st[2 * k + 1] == 0 && within_rounding(p[2 * k + 1], targets[i]);
    if (!(low_in && high_in)) continue;
    flat.push_back(i);
    inside.push_back(x[2 * k]);
    inside.push_back(x[2 * k + 1]);
    outside.push_back(s.low);
    outside.push_back(s.high);
  }
  for (int round = 0; round <= kEdgeRounds && !flat.empty(); ++round) {
    // Round 0 prices the bracket's ends themselves; then the geometric midpoints.
    sub.clear();
    x.clear();
    for (size_t k = 0; k < flat.size(); ++k)
      for (int e = 0; e < 2; ++e) {
        sub.push_back(flat[k]);
        const double a = inside[2 * k + e], b = outside[2 * k + e];
        x.push_back(round == 0 ? b : (a > 0 && b > 0 ? std::sqrt(a * b) : 0.5 * (a + b)));
      }
    set(x, r);
    if (int32_t rc = rp.price(&sub, r, p, st)) return rc;
    for (size_t k = 0; k < flat.size(); ++k) {
      out.evaluations[flat[k]] += 2;
      for (int e = 0; e < 2; ++e) {
        const size_t at = 2 * k + e;
        const bool in = st[at] == 0 && within_rounding(p[at], targets[flat[k]]);
        if (in)
          inside[at] = x[at];
        else
          outside[at] = x[at];
        if (round == 0 && in) outside[at] = x[at];  // the end itself reprices: the edge
      }
    }
  }
  for (size_t k = 0; k < flat.size(); ++k)
    flag_undetermined(rp, targets[flat[k]], s, flat[k], inside[2 * k], inside[2 * k + 1], out);
  return 0;
}

}  // namespace

double rounding_half_width(double target, double slope) {
  const double a = std::fabs(target);
  const double ulp = std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
  return 4 * ulp / std::fabs(slope);
}

void flag_undetermined(Repricer& rp, double target, const SearchSettings& s, int64_t i, double low,
                       double high, SearchResult& out) {
  out.x[i] = std::numeric_limits<double>::quiet_NaN();
  out.status[i] = ZELT_RISK_UNDETERMINED;
  out.bracket_low[i] = low;
  out.bracket_high[i] = high;
  tell(rp.options(), i,
       "the price " + num(target) + " fixes the " + s.what + " only to [" + num(low) + ", " +
           num(high) + "]: the price stays within its rounding over more than " +
           num(s.flat_span()) + " either side of the root");
}

void SearchResult::reset(int64_t n, int32_t threads) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (RowValues<double>* v : {&x, &price_low, &price_high, &bracket_low, &bracket_high}) {
    v->clear();
    v->resize(static_cast<size_t>(n));
  }
  status.clear();
  status.resize(static_cast<size_t>(n));
  evaluations.clear();
  evaluations.resize(static_cast<size_t>(n));
  parallel_for(static_cast<size_t>(n), threads, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      x[i] = price_low[i] = price_high[i] = bracket_low[i] = bracket_high[i] = nan;
      status[i] = evaluations[i] = 0;
    }
  });
}

void SearchResult::reset_rows(const std::vector<int64_t>& rows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int64_t i : rows) {
    x[i] = price_low[i] = price_high[i] = bracket_low[i] = bracket_high[i] = nan;
    status[i] = 0;
    evaluations[i] = 0;
  }
}

int32_t search(Repricer& rp, const double* targets, const SearchSettings& s, const TrialSetter& set,
               SearchResult& out, const std::vector<int64_t>* only) {
  const int64_t n = rp.rows();
  if (only && static_cast<int64_t>(out.x.size()) == n)
    out.reset_rows(*only);  // a few rows left by a fast path: the rest of `out` stands
  else
    out.reset(n);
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

  std::vector<int64_t> wide;
  for (size_t k = 0; k < roots.size(); ++k) {
    const RootRow& rr = roots[k];
    const int64_t i = root_row[k];
    out.evaluations[i] += rr.evaluations;
    switch (rr.status) {
      case RootStatus::kConverged: {
        out.x[i] = rr.root;
        // A bracket still wider than the tolerance stopped on a price test, or one closed on a
        // point that priced the target exactly: is the price flat around the root (probed
        // below)? A narrow one: the slope across it says.
        if (rr.high - rr.low > 2 * s.flat_span() || !(rr.high > rr.low)) {
          wide.push_back(i);
          break;
        }
        const double slope = (rr.f_high - rr.f_low) / (rr.high - rr.low);
        const double rounding = rr.high > rr.low ? rounding_half_width(targets[i], slope) : 0.0;
        if (rounding > s.flat_span()) {
          const double residual = std::fmin(std::fabs(rr.f_low), std::fabs(rr.f_high));
          const double hw = rounding + residual / std::fabs(slope);
          flag_undetermined(rp, targets[i], s, i, std::fmax(s.low, rr.root - hw),
                            std::fmin(s.high, rr.root + hw), out);
        }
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
  return wide.empty() ? 0 : probe_flat_rows(rp, targets, s, set, wide, out);
}

}  // namespace zelt_risk
