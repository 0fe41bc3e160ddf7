// A hand-written rewrite of BM_TreeBondOptionEuropean (not a floor: the same algorithm with
// another layout, 32 bytes a node, buffers kept from call to call, a fixed date and payment
// grid, so it can be slower or faster than zelt for reasons of its own): the same contract (a
// 1-year European call at 100, dirty, on a 10-year 5 % semi-annual bond, six-point curve,
// volatility 0.01 and reversion 0.1 a year, N equal steps to the expiry) and the same work, as one
// plain function: the trinomial geometry and the Newton fit of each step's shift to the curve (Hull
// and White, 1994), nodes and branches kept in memory, the bond valued at the expiry nodes by the
// normal model's closed form (Hull and White, 1990) and rolled back. It takes the shortcuts a
// library cannot: a fixed date, payments every 182.5 days, no host arrays, no schedule, no node
// curves. Its price agrees with zelt's to about 0.15 % (zelt's schedule pays on calendar dates);
// the counter shows it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_curves.h"

namespace {

constexpr double kSigmaYear = 0.01, kReversionYear = 0.1, kCoupon = 0.05, kStrike = 100.0;

struct Branch {
  double p_up, p_down;
  int k;  // middle target, index in the next step
};

// The zero rate at day t of the six-point curve, linear between its points, flat outside.
double zero_rate(const std::vector<double>& xs, const std::vector<double>& ys, double t) {
  if (t < xs.front()) return ys.front();
  for (size_t j = 1; j < xs.size(); ++j) {
    if (t < xs[j]) return ys[j - 1] + (t - xs[j - 1]) * (ys[j] - ys[j - 1]) / (xs[j] - xs[j - 1]);
  }
  return ys.back();
}

double hand_written_tree(int n) {
  std::vector<double> xs, ys;  // curve, x in days from today
  for (const auto& p : zelt_bench::kSixPointCurve) {
    xs.push_back(365.0 * p.first);
    ys.push_back(p.second);
  }
  const double h = 365.0 / n;  // days a step
  const double a = kReversionYear / 365, sigma = kSigmaYear / std::sqrt(365.0);
  const double dx = std::sqrt(3 * h) * sigma, m = 1 - a * h, v = h * sigma * sigma;
  const double d = 2 * dx * dx, tau = h / 365;
  // Widths: the top node branches one level down once that keeps its probabilities >= 0.
  std::vector<int> half(static_cast<size_t>(n) + 1, 0);  // c_i, the centre's index
  for (int i = 0; i < n; ++i) {
    const double e_top = half[i] * dx * m;
    int k = static_cast<int>(std::floor(e_top / dx + 0.5));
    const double e = e_top - (k - 1) * dx;
    const double pu = ((e + dx) * e + v) / d, pd = ((e * e + v) - e * dx) / d;
    if (pu >= 0 && pd >= 0 && 1 - pu - pd >= 0) --k;
    half[i + 1] = k + 1;
  }
  // Every step's nodes in two arrays kept from call to call (no allocation once warm).
  static thread_local std::vector<Branch> branch_store;
  static thread_local std::vector<double> discount_store, q, q_next;
  std::vector<size_t> start(static_cast<size_t>(n) + 2, 0);
  for (int i = 0; i <= n; ++i) start[i + 1] = start[i] + 2 * half[i] + 1;
  if (branch_store.size() < start[n + 1]) {
    branch_store.resize(start[n + 1]);
    discount_store.resize(start[n + 1]);
  }
  const size_t widest = 2 * static_cast<size_t>(half[n]) + 3;
  if (q.size() < widest) {
    q.resize(widest);
    q_next.resize(widest);
  }
  q[0] = 1.0;
  double alpha = zero_rate(xs, ys, h);
  for (int i = 0; i <= n; ++i) {
    const int c = half[i], count = 2 * c + 1;
    const double target = std::exp(-zero_rate(xs, ys, (i + 1) * h) * (i + 1) * tau);
    double f = 0;
    do {  // Newton on the shift
      double sum = 0, slope = 0;
      for (int j = 0; j < count; ++j) {
        const double dj = std::exp(-((j - c) * dx + alpha) * tau);
        sum += dj * q[j];
        slope -= dj * tau * q[j];
      }
      f = sum - target;
      alpha -= f / slope;
    } while (std::fabs(f) > 1e-7);
    double* disc = discount_store.data() + start[i];
    for (int j = 0; j < count; ++j) disc[j] = std::exp(-((j - c) * dx + alpha) * tau);
    if (i == n) break;
    Branch* row = branch_store.data() + start[i];
    const int next_c = half[i + 1];
    for (int u = 0; u <= c; ++u) {  // the upper half, mirrored below the centre
      const double expected = u * dx * m;
      int k = u == c ? next_c - 1 : static_cast<int>(expected / dx + 0.5);
      const double e = expected - k * dx;
      const double pu = ((e + dx) * e + v) / d, pd = ((e * e + v) - e * dx) / d;
      row[c + u] = Branch{pu, pd, next_c + k};
      row[c - u] = Branch{pd, pu, next_c - k};
    }
    std::fill(q_next.begin(), q_next.begin() + 2 * next_c + 1, 0.0);
    for (int j = 0; j < count; ++j) {
      const Branch b = row[j];
      const double w = disc[j] * q[j];
      q_next[b.k + 1] += b.p_up * w;
      q_next[b.k] += (1 - b.p_up - b.p_down) * w;
      q_next[b.k - 1] += b.p_down * w;
    }
    q.swap(q_next);
  }
  // The bond at each expiry node: P(T, s) = A exp(-B r) with the curve's A (Hull and White
  // 1990), r the node's rate turned instantaneous over the step.
  const double T = 365.0, a_year = kReversionYear;
  auto b_factor = [a_year](double years) { return (1 - std::exp(-a_year * years)) / a_year; };
  auto ln_a = [&](double s) {
    const double tt = T / 365, ts = s / 365, r_t = zero_rate(xs, ys, T), r_s = zero_rate(xs, ys, s);
    const double fwd = r_t + tt * (zero_rate(xs, ys, T + 1) - zero_rate(xs, ys, T - 1)) / 2 * 365;
    const double b = b_factor(ts - tt);
    return r_t * tt - r_s * ts + b * fwd -
           kSigmaYear * kSigmaYear / (4 * a_year) * (1 - std::exp(-2 * a_year * tt)) * b * b;
  };
  std::vector<double> pay_days, pay_ln_a, pay_b;
  for (int k = 1; k <= 20; ++k) {
    const double s = 182.5 * k;
    if (s <= T) continue;
    pay_days.push_back(s);
    pay_ln_a.push_back(ln_a(s));
    pay_b.push_back(b_factor((s - T) / 365));
  }
  const double b_step = b_factor(tau), ln_a_step = ln_a(T + h);
  const int c = half[n];
  std::vector<double> value(2 * c + 1), next;
  for (int j = 0; j <= 2 * c; ++j) {
    const double r_step = (j - c) * dx + alpha;
    const double r = (r_step * tau + ln_a_step) / b_step;  // instantaneous short rate
    double bond = 0;
    for (size_t k = 0; k < pay_days.size(); ++k) {
      const double cash = 100 * kCoupon / 2 + (k + 1 == pay_days.size() ? 100 : 0);
      bond += cash * std::exp(pay_ln_a[k] - pay_b[k] * r);
    }
    value[j] = bond > kStrike ? bond - kStrike : 0.0;
  }
  next.resize(value.size());
  for (int i = n - 1; i >= 0; --i) {  // backward induction
    next.swap(value);
    const int ci = half[i];
    const Branch* row = branch_store.data() + start[i];
    const double* disc = discount_store.data() + start[i];
    for (int j = 0; j <= 2 * ci; ++j) {
      const Branch& b = row[j];
      value[j] = disc[j] * (next[b.k] * (1 - b.p_up - b.p_down) + next[b.k - 1] * b.p_down +
                            next[b.k + 1] * b.p_up);
    }
  }
  return value[0];
}

void BM_HandWrittenShortRateTree(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  double price = 0;
  for (auto _ : state) {
    price = hand_written_tree(steps);
    benchmark::DoNotOptimize(price);
  }
  state.counters["price"] = price;
}
BENCHMARK(BM_HandWrittenShortRateTree)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The exp-bound floor of the same call: a tree bond option must at least make its exp calls
// (the discount factor of every node, the Newton fit's sums, the bond's closed form at the
// expiry nodes), which no layout removes. zelt_tree_exp_count, built beside this program,
// counts the exps of one ZQ_TreeBondOption call of BM_TreeBondOptionEuropean; this benchmark
// makes that many independent exp calls on arguments in the tree's range (-0.05 to 0, in four
// running sums so that the adds do not bind), so its time is the count times the cost of one
// exp in this process. zelt / this floor is how far the call is from its exps.
long long tree_exp_count(int steps) {
  char self[4096];
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got <= 0) return -1;
  self[got] = '\0';
  std::string tool(self);
  tool = tool.substr(0, tool.rfind('/') + 1) + "zelt_tree_exp_count " + std::to_string(steps);
  std::FILE* p = popen(tool.c_str(), "r");
  if (p == nullptr) return -1;
  int s = 0;
  long long exps = -1, logs = 0, pows = 0;
  if (std::fscanf(p, "%d %lld %lld %lld", &s, &exps, &logs, &pows) != 4) exps = -1;
  if (pclose(p) != 0) exps = -1;
  return exps + logs + pows;  // a log or a pow costs at least an exp
}

void BM_ExpBoundFloor_TreeBondOption(benchmark::State& state) {
  const long long count = tree_exp_count(static_cast<int>(state.range(0)));
  if (count <= 0) {
    state.SkipWithError("zelt_tree_exp_count did not run (build it beside zelt_bench)");
    return;
  }
  std::vector<double> args(4096);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> uniform(-0.05, 0.0);
  for (double& a : args) a = uniform(rng);
  const size_t mask = args.size() - 1;
  double sums[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    long long i = 0;
    for (; i + 4 <= count; i += 4) {
      for (int k = 0; k < 4; ++k) sums[k] += std::exp(args[static_cast<size_t>(i + k) & mask]);
    }
    for (; i < count; ++i) sums[0] += std::exp(args[static_cast<size_t>(i) & mask]);
    benchmark::DoNotOptimize(sums);
  }
  state.counters["exps"] = static_cast<double>(count);
  state.counters["ns_per_exp"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpBoundFloor_TreeBondOption)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
