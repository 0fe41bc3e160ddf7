#include "risk/black_fast_path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "frame/black_formula.h"
#include "frame/normal_exact.h"
#include "risk/black_inverse.h"
#include "risk/parallel_rows.h"
#include "zelt_risk.h"

namespace zelt_risk {
namespace {

// Rounds of zelt's price before a row is handed to the bracketed search. The local steps on
// black_scholes's own formula (below) usually leave a volatility that the first engine price
// confirms; where it does not (the engine's operations differ from the local ones in the last
// digits), Newton and secant steps on the engine's prices close it.
constexpr int kRounds = 10;

// One row as Black's formula sees it.
struct BlackRow {
  double f, k;  // forward s and discounted strike b (zelt's black_scholes: s, b)
  double sqrt_t;
  bool call;
};

// The present value of the dividends paid in (0, T], as black_scholes discounts them.
double dividends_value(const zelt_table& t, int64_t row, double rate, double maturity) {
  const int64_t from = t.row_offsets ? t.row_offsets[row] : 0;
  const int64_t to = t.row_offsets ? t.row_offsets[row + 1] : t.points;
  double d = 0;
  for (int64_t p = from; p < to; ++p) {
    const double x = t.xy[2 * p], y = t.xy[2 * p + 1];
    if (x > 0 && x <= maturity) d += y * std::exp(-(x * rate));
  }
  return d;
}

// The caller's columns black_scholes reads, found once per call.
struct BlackScholesColumns {
  const zelt_column *spot, *strike, *rate, *maturity, *yield, *is_call;
  const zelt_table* dividends;
  explicit BlackScholesColumns(const Repricer& rp)
      : spot(rp.column("spot")),
        strike(rp.column("strike")),
        rate(rp.column("rate")),
        maturity(rp.column("maturity")),
        yield(rp.column("dividend_yield")),
        is_call(rp.column("is_call")),
        dividends(rp.table("dividends")) {}
};

// Row i's value of a number column (NaN without one).
double value(const zelt_column* c, int64_t i) {
  if (c == nullptr || c->values == nullptr || c->count == 0)
    return std::numeric_limits<double>::quiet_NaN();
  return c->values[c->count == 1 ? 0 : i];
}

bool black_scholes_row(const BlackScholesColumns& c, int64_t i, BlackRow& b) {
  const double spot = value(c.spot, i), strike = value(c.strike, i);
  const double rate = value(c.rate, i), t = value(c.maturity, i), q = value(c.yield, i);
  if (!c.is_call || !c.is_call->ints || c.is_call->count == 0) return false;
  const int32_t is_call = c.is_call->ints[c.is_call->count == 1 ? 0 : i];
  if (!(spot > 0 && strike > 0 && t > 0 && std::isfinite(rate) && std::isfinite(q))) return false;
  const double dpv = c.dividends ? dividends_value(*c.dividends, i, rate, t) : 0.0;
  b.f = dpv > 0 ? spot - dpv : spot * std::exp(-q * t);
  b.k = strike * std::exp(-rate * t);
  b.sqrt_t = std::sqrt(t);
  b.call = is_call == 1;
  return b.f > 0 && (is_call == 0 || is_call == 1);
}

double ulp(double v) {
  const double a = std::fabs(v);
  return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// The state of one unfinished row between rounds. The steps are Newton steps on
// g(sigma) = ln(zelt's price / target), which takes out the stored normal distribution's
// relative error in the wings (up to a few per cent there): the first with the exact Black
// slope vega / price, the second with the secant of g through zelt's first two prices, which
// then stays (a secant through points closer than the price's rounding would be noise).
// Trivial, so that the rows are first written (and their pages faulted in) by the threads
// that start them, not zeroed on the calling thread.
struct Row {
  int64_t i;
  BlackRow b;
  double sigma, lo, hi;
  double slope;  // d g / d sigma
  double prev_sigma, prev_g;
  double best_sigma, best_f;
};

// The exact-Black guess only starts the local steps, which converge from a relative error of
// 1e-4 as fast as from 1e-8: one Householder step is enough.
constexpr double kGuessAccuracy = 1e-4;
// A step of at most this many ulps of the volatility is not taken: the answer stands.
constexpr double kStepUlps = 16;
// Points at least this far apart (relative) give a secant of g above the price's rounding.
constexpr double kSecantSpan = 1e-10;

// Local steps on black_scholes's own formula before the first engine price: the same d1 and
// the same Black terms (frame/black_formula.h) with the engine's normal distribution, so
// that the engine's first price usually confirms the volatility instead of starting the
// search for it. Newton with the exact vega first, then secants through the local prices.
constexpr int kLocalSteps = 6;
double local_price(const BlackRow& b, double sigma, const zelt::NormalDistribution& normal) {
  const double w = sigma * b.sqrt_t;
  const double d1 = std::log(b.f / b.k) / w + w / 2;
  const zelt::BlackTerms t = zelt::black_formula(b.f, b.k, d1, w, normal);
  return b.call ? t.call : t.put;
}
double local_steps(const BlackRow& b, double target, double sigma, double lo, double hi,
                   const zelt::NormalDistribution& normal) {
  double slope = black_vega(b.f, b.k, sigma * b.sqrt_t) * b.sqrt_t;  // d price / d sigma
  double prev_sigma = 0, prev_f = 0;
  for (int k = 0; k < kLocalSteps; ++k) {
    const double f = local_price(b, sigma, normal) - target;
    if (!std::isfinite(f) || f == 0) break;
    if (k > 0 && sigma != prev_sigma && f != prev_f) slope = (f - prev_f) / (sigma - prev_sigma);
    const double next = sigma - f / slope;
    if (!(next > lo && next < hi) || std::fabs(next - sigma) <= 2 * ulp(sigma)) break;
    prev_sigma = sigma;
    prev_f = f;
    sigma = next;
  }
  return sigma;
}

}  // namespace

bool has_black_fast_path(const std::string& function) { return function == "black_scholes"; }

int32_t black_fast_path(Repricer& rp, const double* targets, const SearchSettings& s,
                        SearchResult& out, std::vector<int64_t>& rest) {
  const int64_t n = rp.rows();
  const int32_t threads = thread_count(rp.options().threads);
  out.reset(n, threads);
  rest.clear();

  // First guesses, from the exact Black formula; a row without one goes to the search.
  const BlackScholesColumns columns(rp);
  const zelt::NormalDistribution& normal =
      rp.options().exact ? zelt::kExactNormal : zelt::kLibraryNormal;
  const std::unique_ptr<Row[]> rows(new Row[static_cast<size_t>(n)]);
  std::vector<char> state(static_cast<size_t>(n), 0);  // 0: go on, 1: settled, 2: to the search
  parallel_for(static_cast<size_t>(n), threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      Row& r = rows[i];
      r.i = static_cast<int64_t>(i);
      r.slope = 0;
      r.prev_sigma = std::numeric_limits<double>::quiet_NaN();
      r.prev_g = 0;
      r.best_sigma = 0;
      r.best_f = std::numeric_limits<double>::infinity();
      state[i] = 2;
      if (!std::isfinite(targets[i]) || !black_scholes_row(columns, r.i, r.b)) continue;
      r.sigma = black_total_sd(targets[i], r.b.f, r.b.k, r.b.call, kGuessAccuracy) / r.b.sqrt_t;
      r.lo = s.low;
      r.hi = s.high;
      if (r.sigma > s.low && r.sigma < s.high) {
        state[i] = 0;
        r.sigma = local_steps(r.b, targets[i], r.sigma, s.low, s.high, normal);
      }
    }
  });
  // The unfinished rows, ascending: the engine batch's subset as it stands.
  std::vector<int64_t> live;
  live.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    if (state[static_cast<size_t>(i)] == 0)
      live.push_back(i);
    else
      rest.push_back(i);
  }

  // Buffers kept across the rounds.
  Reprice r;
  r.numbers.push_back({s.what, {}});
  std::vector<double> p;
  std::vector<int32_t> st;
  for (int round = 0; round < kRounds && !live.empty(); ++round) {
    const size_t m = live.size();
    r.numbers[0].values.resize(m);
    double* trial = r.numbers[0].values.data();
    parallel_for(m, threads, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) trial[k] = rows[static_cast<size_t>(live[k])].sigma;
    });
    // Every row live (the first round, as a rule) is the whole batch: nothing to gather.
    const bool all = static_cast<int64_t>(m) == n;
    if (int32_t rc = rp.price(all ? nullptr : &live, r, p, st)) return rc;
    state.assign(m, 0);
    parallel_for(m, threads, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        Row& w = rows[static_cast<size_t>(live[k])];
        const int64_t i = w.i;
        ++out.evaluations[i];
        if (st[k] != 0 || !std::isfinite(p[k])) {
          state[k] = 2;
          continue;
        }
        const double t = targets[i], f = p[k] - t;
        if (!(p[k] > 0 && t > 0)) {
          state[k] = 2;
          continue;
        }
        const double total_sd = w.sigma * w.b.sqrt_t;
        // The rounding of zelt's price: a few ulps of the larger of the formula's terms (the
        // terms are at most f and k, so the exact ones are needed only near the root).
        double noise = 4 * ulp(std::fmax(p[k], std::fmax(w.b.f, w.b.k)));
        if (std::fabs(f) <= noise)
          noise = 4 * std::fmax(ulp(p[k]), ulp(black_term_scale(w.b.f, w.b.k, total_sd, w.b.call)));
        if (f > 0)
          w.hi = std::fmin(w.hi, w.sigma);
        else
          w.lo = std::fmax(w.lo, w.sigma);
        if (std::fabs(f) < w.best_f) {
          w.best_f = std::fabs(f);
          w.best_sigma = w.sigma;
        }
        const double g = std::log1p(f / t);
        if (round == 0)
          w.slope = black_vega(w.b.f, w.b.k, total_sd) * w.b.sqrt_t / t;
        else if (std::fabs(w.sigma - w.prev_sigma) > kSecantSpan * w.sigma && g != w.prev_g)
          w.slope = (g - w.prev_g) / (w.sigma - w.prev_sigma);
        // Settled: zelt's price is the target within its rounding, the next step would move the
        // volatility by a few ulps only (the price then jumps by more than the rest of f
        // between neighbouring volatilities: the rounding of d1 and of the normal tails), or
        // the bracket has closed to neighbouring volatilities.
        const bool closed = w.hi - w.lo <= 2 * ulp(w.sigma);
        const double step = g / w.slope;
        if (std::fabs(f) <= noise || std::fabs(step) <= kStepUlps * ulp(w.sigma) || closed) {
          state[k] = 1;
          const double x = closed ? w.best_sigma : w.sigma;
          // Flat when the rounding alone spans more than the tolerance; the interval adds the
          // residual left.
          const double dp = std::fabs(w.slope * t);  // d price / d sigma
          const double hw = (noise + std::fabs(f)) / dp;
          // The range Black's formula spans from volatility 0 to infinity.
          out.price_low[i] = std::fmax(w.b.call ? w.b.f - w.b.k : w.b.k - w.b.f, 0.0);
          out.price_high[i] = w.b.call ? w.b.f : w.b.k;
          if (noise / dp > s.flat_span()) {
            out.status[i] = ZELT_RISK_UNDETERMINED;  // told below, from this thread
            out.bracket_low[i] = std::fmax(s.low, x - hw);
            out.bracket_high[i] = std::fmin(s.high, x + hw);
          } else {
            out.x[i] = x;
            out.bracket_low[i] = s.low;
            out.bracket_high[i] = s.high;
          }
          continue;
        }
        double next = w.sigma - step;
        if (!(next > w.lo && next < w.hi)) next = std::sqrt(w.lo * w.hi);
        w.prev_sigma = w.sigma;
        w.prev_g = g;
        w.sigma = next;
      }
    });
    size_t kept = 0;
    for (size_t k = 0; k < m; ++k) {
      if (state[k] == 0)
        live[kept++] = live[k];
      else if (state[k] == 2)
        rest.push_back(live[k]);
    }
    live.resize(kept);
  }
  rest.insert(rest.end(), live.begin(), live.end());
  std::sort(rest.begin(), rest.end());
  for (int64_t i = 0; i < n; ++i)
    if (out.status[i] == ZELT_RISK_UNDETERMINED)
      flag_undetermined(rp, targets[i], s, i, out.bracket_low[i], out.bracket_high[i], out);
  return 0;
}

}  // namespace zelt_risk
