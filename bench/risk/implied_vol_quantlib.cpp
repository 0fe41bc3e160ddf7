// Black-Scholes implied volatility, zelt against QuantLib's blackFormulaImpliedStdDev, in one
// process on the same prices. The prices are zelt's own (the engine's black_scholes at a known
// volatility) over moneyness from -5 to +5 standard deviations, maturities of a week to ten
// years (log-uniform), volatilities of 5% to 100%, calls and puts.
//
// Per core first: zelt with one thread and QuantLib (single-threaded) on the same core (the
// calling thread pinned to the first core of the process's affinity); then zelt on `threads`
// threads over the process's cores, beside its own one-core time. Run it pinned, for example
//   taskset -c 1-15 build/bench/risk/zelt_implied_vol_bench 200000 7 15
// Prints for each side the median and range of wall time per option, CPU per option, page
// faults per solve, zelt's prices per option and row statuses, the round trip (zelt's price at
// the returned volatility against the quote: within 4 ulps, or the price step of one ulp of
// the volatility) and the largest volatility error where vega exceeds 0.01 per point.
//   usage: zelt_implied_vol_bench [options] [repeats] [threads]
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelt_engine.h"
#include "zelt_risk.h"

#ifdef ZELT_HAVE_QUANTLIB
#include <ql/pricingengines/blackformula.hpp>
#endif

namespace {

struct Book {
  int64_t n = 0;
  std::vector<double> spot, strike, rate, maturity, yield, vol;
  std::vector<int32_t> call;
  std::vector<zelt_column> columns(bool with_vol) const {
    std::vector<zelt_column> c = {{"spot", spot.data(), nullptr, n},
                                  {"strike", strike.data(), nullptr, n},
                                  {"rate", rate.data(), nullptr, n},
                                  {"maturity", maturity.data(), nullptr, n},
                                  {"dividend_yield", yield.data(), nullptr, n},
                                  {"is_call", nullptr, call.data(), n}};
    if (with_vol) c.push_back({"volatility", vol.data(), nullptr, n});
    return c;
  }
};

Book make_book(int64_t n) {
  Book b;
  b.n = n;
  std::mt19937_64 g(28);
  std::uniform_real_distribution<double> u(0, 1);
  for (int64_t i = 0; i < n; ++i) {
    const double t = std::exp(std::log(1.0 / 52) + (std::log(10.0) - std::log(1.0 / 52)) * u(g));
    const double v = 0.05 + 0.95 * u(g), z = -5 + 10 * u(g);
    const double r = 0.03, q = 0.01, s = 100;
    b.spot.push_back(s);
    b.rate.push_back(r);
    b.yield.push_back(q);
    b.maturity.push_back(t);
    b.vol.push_back(v);
    b.strike.push_back(s * std::exp((r - q) * t + z * v * std::sqrt(t)));
    b.call.push_back(u(g) < 0.5 ? 1 : 0);
  }
  return b;
}

// The engine's price and vega (per point) at the given volatilities.
void price(const Book& b, const std::vector<double>& vol, std::vector<double>& p,
           std::vector<double>& vega, std::vector<double>* delta_out = nullptr) {
  Book c = b;
  c.vol = vol;
  std::vector<zelt_column> cols = c.columns(true);
  std::vector<double> delta(b.n), gamma(b.n), theta(b.n), rho(b.n);
  p.assign(b.n, 0);
  vega.assign(b.n, 0);
  double* out[6] = {p.data(), delta.data(), gamma.data(), vega.data(), theta.data(), rho.data()};
  std::vector<int32_t> st(b.n);
  char err[256];
  if (zelt_engine_price("black_scholes", b.n, cols.data(), static_cast<int32_t>(cols.size()),
                        nullptr, 0, nullptr, out, 6, st.data(), err, sizeof err) != 0) {
    std::fprintf(stderr, "price: %s\n", err);
    std::exit(1);
  }
  if (delta_out) *delta_out = delta;
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}
long minor_faults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Timing {
  std::vector<double> wall, cpu, faults;
};
void add(Timing& t, const std::function<void()>& f) {
  const long f0 = minor_faults();
  const double c0 = cpu_seconds();
  const auto w0 = std::chrono::steady_clock::now();
  f();
  t.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
  t.cpu.push_back(cpu_seconds() - c0);
  t.faults.push_back(static_cast<double>(minor_faults() - f0));
}
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}
void report(const char* label, const Timing& t, int64_t n) {
  const double k = 1e9 / static_cast<double>(n);
  std::printf("%-28s wall %8.1f ns/option (%.1f .. %.1f), cpu %8.1f ns/option, faults %.0f\n",
              label, median(t.wall) * k, *std::min_element(t.wall.begin(), t.wall.end()) * k,
              *std::max_element(t.wall.begin(), t.wall.end()) * k, median(t.cpu) * k,
              median(t.faults));
}

struct ZeltOut {
  std::vector<double> vol, blow, bhigh;
  std::vector<int32_t> status, evals;
};
void zelt_solve(const Book& b, const std::vector<double>& prices, int32_t threads, ZeltOut& o) {
  std::vector<zelt_column> cols = b.columns(false);
  zelt_options opt;
  zelt_engine_default_options(&opt);
  opt.threads = threads;
  o.vol.resize(b.n);
  o.blow.resize(b.n);
  o.bhigh.resize(b.n);
  o.status.resize(b.n);
  o.evals.resize(b.n);
  char err[256];
  if (zelt_risk_implied_volatility(
          "black_scholes", b.n, cols.data(), static_cast<int32_t>(cols.size()), nullptr, 0, &opt,
          prices.data(), 0, 0, 0, 0, o.vol.data(), o.status.data(), nullptr, nullptr, o.blow.data(),
          o.bhigh.data(), o.evals.data(), err, sizeof err) != 0) {
    std::fprintf(stderr, "zelt: %s\n", err);
    std::exit(1);
  }
}

void pin_to_first_cpu(cpu_set_t& saved) {
  pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(c, &one);
      pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      std::printf("one-core runs on cpu %d\n", c);
      return;
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t n = argc > 1 ? std::atoll(argv[1]) : 200000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  const int32_t threads = argc > 3 ? std::atoi(argv[3]) : 15;
  const Book book = make_book(n);
  std::vector<double> prices, vega;
  price(book, book.vol, prices, vega);
  std::printf("%lld options, %d repeats; the machine is shared, so medians and ranges\n",
              static_cast<long long>(n), repeats);

  cpu_set_t all;
  pin_to_first_cpu(all);
  ZeltOut z;
  Timing z1;
  for (int r = 0; r < repeats; ++r) add(z1, [&] { zelt_solve(book, prices, 1, z); });
  report("zelt, 1 thread", z1, n);

#ifdef ZELT_HAVE_QUANTLIB
  // QuantLib on Black's variables of zelt's black_scholes: forward S e^(-qT), strike K e^(-rT),
  // discount 1; accuracy 1e-12 on the standard deviation (its default is 1e-6).
  std::vector<double> ql(n);
  int64_t ql_failed = 0;
  Timing q1;
  for (int r = 0; r < repeats; ++r)
    add(q1, [&] {
      ql_failed = 0;
      for (int64_t i = 0; i < n; ++i) {
        const double t = book.maturity[i];
        const double f = book.spot[i] * std::exp(-book.yield[i] * t);
        const double k = book.strike[i] * std::exp(-book.rate[i] * t);
        try {
          ql[i] = QuantLib::blackFormulaImpliedStdDev(
                      book.call[i] ? QuantLib::Option::Call : QuantLib::Option::Put, k, f,
                      prices[i], 1.0, 0.0, QuantLib::Null<QuantLib::Real>(), 1e-12, 100) /
                  std::sqrt(t);
        } catch (...) {
          ql[i] = NAN;
          ++ql_failed;
        }
      }
    });
  report("QuantLib, 1 thread", q1, n);
  std::printf("per-core ratio zelt / QuantLib (same core, medians): %.3f\n",
              median(z1.wall) / median(q1.wall));
#endif
  pthread_setaffinity_np(pthread_self(), sizeof all, &all);
  Timing zt;
  for (int r = 0; r < repeats; ++r) add(zt, [&] { zelt_solve(book, prices, threads, z); });
  char label[64];
  std::snprintf(label, sizeof label, "zelt, %d threads", threads);
  report(label, zt, n);
  std::printf("all-core speed-up over one core (medians): %.2fx\n",
              median(z1.wall) / median(zt.wall));

  // Statuses, prices per option, the round trip and the error against the known volatility.
  std::map<int32_t, int64_t> statuses;
  double evals = 0;
  for (int64_t i = 0; i < n; ++i) {
    ++statuses[z.status[i]];
    evals += z.evals[i];
  }
  std::map<int32_t, int64_t> histogram;
  for (int64_t i = 0; i < n; ++i) ++histogram[z.evals[i]];
  std::printf("zelt prices per option, rows:");
  for (auto& [e, c] : histogram) std::printf(" %d: %lld", e, static_cast<long long>(c));
  std::printf("\n");
  std::printf("zelt prices per option %.3f; statuses:", evals / n);
  for (auto& [s, c] : statuses) std::printf(" %d: %lld", s, static_cast<long long>(c));
  std::printf("\n");
  std::vector<double> back, back_vega, back_delta, up, up_vega, at(z.vol);
  for (double& v : at)
    if (!std::isfinite(v)) v = 0.2;  // rows without an answer are not compared
  price(book, at, back, back_vega, &back_delta);
  for (double& v : at) v = std::nextafter(v, 10.0);
  price(book, at, up, up_vega);
  // The round trip two ways: the price within 4 ulps of the quote or within the price step of
  // one volatility ulp (measured by pricing the next volatility up); and within 4 ulps of the
  // larger of the formula's two terms (S e^(-qT) N(d1) = S delta for a call, and the price
  // beside it), the rounding of any price computed as their difference.
  int64_t answered = 0, outside = 0, far = 0, flagged = 0, flagged_holding = 0;
  double worst_terms = 0, vol_err = 0;
  std::vector<double> vol_ulps;  // |vol - true| in ulps of the true volatility
  for (int64_t i = 0; i < n; ++i) {
    if (z.status[i] == ZELT_RISK_UNDETERMINED) {
      ++flagged;
      if (z.blow[i] <= book.vol[i] && book.vol[i] <= z.bhigh[i]) ++flagged_holding;
    }
    if (z.status[i] != 0) continue;
    ++answered;
    const double d = std::fabs(back[i] - prices[i]);
    const double a = std::fabs(back[i]);
    const double ulp = std::nextafter(a, INFINITY) - a;
    if (d > std::fmax(4 * ulp, std::fabs(up[i] - back[i]))) ++outside;
    const double terms = std::fabs(book.spot[i] * back_delta[i]) + a;
    const double term_ulp = std::nextafter(terms, INFINITY) - terms;
    if (d > 4 * term_ulp) ++far;
    worst_terms = std::fmax(worst_terms, d / term_ulp);
    if (vega[i] > 0.01) {
      vol_err = std::fmax(vol_err, std::fabs(z.vol[i] - book.vol[i]));
      vol_ulps.push_back(std::fabs(z.vol[i] - book.vol[i]) /
                         (std::nextafter(book.vol[i], 10.0) - book.vol[i]));
    }
  }
  std::sort(vol_ulps.begin(), vol_ulps.end());
  std::printf(
      "zelt: %lld answered, %lld flagged (%lld with the true volatility in their "
      "interval)\n",
      static_cast<long long>(answered), static_cast<long long>(flagged),
      static_cast<long long>(flagged_holding));
  std::printf(
      "zelt round trip, answered rows: %lld outside 4 ulps of the quote and one "
      "volatility ulp's price step; %lld outside 4 ulps of the formula's larger term "
      "(largest %.1f)\n",
      static_cast<long long>(outside), static_cast<long long>(far), worst_terms);
  if (!vol_ulps.empty())
    std::printf(
        "zelt: where vega > 0.01 per point, max |vol - true| %.2e; in ulps of the true "
        "volatility: median %.0f, 99th percentile %.0f, largest %.0f\n",
        vol_err, vol_ulps[vol_ulps.size() / 2], vol_ulps[vol_ulps.size() * 99 / 100],
        vol_ulps.back());
#ifdef ZELT_HAVE_QUANTLIB
  double ql_err = 0;
  for (int64_t i = 0; i < n; ++i)
    if (vega[i] > 0.01 && std::isfinite(ql[i]))
      ql_err = std::fmax(ql_err, std::fabs(ql[i] - book.vol[i]));
  std::printf(
      "QuantLib: %lld rows failed; max |vol - true| where vega > 0.01 per point %.2e "
      "(zelt's prices carry its stored normal distribution, about 1e-7)\n",
      static_cast<long long>(ql_failed), ql_err);
#endif
  return 0;
}
