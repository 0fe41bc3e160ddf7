// The zero curve from 6 deposits (1 to 12 months) and 15 semiannual swaps (2 to 40 years), in
// one process, on one core: zelt_curves_bootstrap against QuantLib's PiecewiseYieldCurve on
// the same quotes, with linear zero rates (the curve zelt builds: ZeroYield, Linear) and with
// log-linear discount factors (Discount, LogLinear). Every round times each side over a batch
// of fresh builds, one after the other; the program prints the medians and ranges of the
// per-build times and of the per-round ratios. Then the cost of re-building with use: zelt's
// first builds against its builds after 20,000 and 40,000 more. Then the per-quote risk of a book
// of swaps against its key-rate deltas at the knots (both on one thread).
//   usage: zelt_curve_bench [rounds] [book instruments]
// Pin it to one core (taskset -c N) for like-for-like timings.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ql/quantlib.hpp>
#include <vector>

#include "zelt_curves.h"
#include "zelt_risk.h"

namespace {

constexpr int32_t kToday = 20270105;
const int kMonths[] = {1, 2, 3, 6, 9, 12};
const int kYears[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 40};

double deposit_rate(int k) { return 0.030 + 0.001 * k; }
double swap_rate(int k) { return 0.036 + 0.0007 * k; }

std::vector<zelt_curves_quote> zelt_quotes() {
  std::vector<zelt_curves_quote> q;
  for (int k = 0; k < 6; ++k)
    q.push_back({ZELT_CURVES_DEPOSIT, 0.0, kMonths[k] / 12.0, deposit_rate(k), 0, 0.0, 0});
  for (int k = 0; k < 15; ++k)
    q.push_back({ZELT_CURVES_SWAP, 0.0, double(kYears[k]), swap_rate(k), 2, 0.0, 0});
  return q;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct ZeltSide {
  std::vector<zelt_curves_quote> q = zelt_quotes();
  std::vector<double> t = std::vector<double>(21), r = std::vector<double>(21);
  zelt_options o;
  ZeltSide() {
    zelt_engine_default_options(&o);
    o.today = kToday;
    o.threads = 1;
  }
  double build() {
    if (zelt_curves_bootstrap(q.data(), 21, &o, t.data(), r.data(), nullptr, nullptr, nullptr,
                              nullptr, 0) != 0)
      std::abort();
    return r[20];
  }
};

// QuantLib's curve as a user builds it: rate helpers on the quotes, a day count of 365, no
// calendar (every day a business day), a six-month index for the swaps' floating legs.
template <class Traits, class Interpolator>
double quantlib_build() {
  using namespace QuantLib;
  const Date today(5, January, 2027);
  Settings::instance().evaluationDate() = today;
  const DayCounter dc = Actual365Fixed();
  const Calendar cal = NullCalendar();
  std::vector<ext::shared_ptr<RateHelper>> helpers;
  for (int k = 0; k < 6; ++k)
    helpers.push_back(ext::make_shared<DepositRateHelper>(
        deposit_rate(k), Period(kMonths[k], Months), 0, cal, Unadjusted, false, dc));
  auto index = ext::make_shared<IborIndex>("index", Period(6, Months), 0, Currency(), cal,
                                           Unadjusted, false, dc);
  for (int k = 0; k < 15; ++k)
    helpers.push_back(ext::make_shared<SwapRateHelper>(swap_rate(k), Period(kYears[k], Years), cal,
                                                       Semiannual, Unadjusted, dc, index));
  PiecewiseYieldCurve<Traits, Interpolator> curve(today, helpers, dc);
  return curve.zeroRate(40.0, Continuous).rate();
}

struct Stats {
  double median, low, high;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

template <class F>
double per_call(F f, int calls) {
  const double t0 = now();
  for (int k = 0; k < calls; ++k) f();
  return (now() - t0) / calls;
}

void print(const char* what, const Stats& s, double unit, const char* unit_name) {
  std::printf("%-44s median %9.2f %s  range %9.2f - %9.2f\n", what, s.median * unit, unit_name,
              s.low * unit, s.high * unit);
}

// A book of n swaps (1 to 40 years, quarterly) and its columns.
struct SwapBook {
  std::vector<double> start, maturity, rate, principal;
  std::vector<int32_t> frequency;
  std::vector<zelt_column> cols;
  explicit SwapBook(int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      start.push_back(0.0);
      maturity.push_back(1.0 + 39.0 * ((i * 7919) % n) / double(n));
      rate.push_back(0.02 + 0.03 * ((i * 104729) % n) / double(n));
    }
    principal = {1e6};
    frequency = {4};
    cols = {{"swap_start", start.data(), nullptr, n},
            {"swap_maturity", maturity.data(), nullptr, n},
            {"fixed_rate", rate.data(), nullptr, n},
            {"principal", principal.data(), nullptr, 1},
            {"frequency", nullptr, frequency.data(), 1}};
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int64_t book_n = argc > 2 ? std::atoll(argv[2]) : 10000;
  ZeltSide zelt;
  std::printf("zelt: knot 40y %.12f; QuantLib ZeroYield/Linear: %.12f\n", zelt.build(),
              quantlib_build<QuantLib::ZeroYield, QuantLib::Linear>());

  std::vector<double> tz, tl, tg, rl, rg;
  for (int r = 0; r < rounds; ++r) {
    const double z = per_call([&] { zelt.build(); }, 200);
    const double l = per_call(quantlib_build<QuantLib::ZeroYield, QuantLib::Linear>, 10);
    const double g = per_call(quantlib_build<QuantLib::Discount, QuantLib::LogLinear>, 20);
    tz.push_back(z), tl.push_back(l), tg.push_back(g);
    rl.push_back(z / l), rg.push_back(z / g);
  }
  std::printf("6 deposits + 15 swaps, %d rounds, one thread\n", rounds);
  print("zelt_curves_bootstrap", stats(tz), 1e6, "us");
  print("QuantLib PiecewiseYieldCurve<ZeroYield,Linear>", stats(tl), 1e6, "us");
  print("QuantLib PiecewiseYieldCurve<Discount,LogLinear>", stats(tg), 1e6, "us");
  print("ratio zelt / QuantLib ZeroYield,Linear", stats(rl), 1, "x ");
  print("ratio zelt / QuantLib Discount,LogLinear", stats(rg), 1, "x ");

  // Re-building with use: the builds of the first rounds against those after 20,000 and
  // 40,000 more.
  const char* when[] = {"zelt builds, first", "zelt builds, after 20,000 more",
                        "zelt builds, after 40,000 more"};
  for (const char* w : when) {
    if (w != when[0])
      for (int k = 0; k < 20000; ++k) zelt.build();
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r) t.push_back(per_call([&] { zelt.build(); }, 100));
    print(w, stats(t), 1e6, "us");
  }

  // Per-quote risk against key-rate deltas at the 21 knots, one thread.
  const SwapBook book(book_n);
  std::vector<double> xy;
  for (int k = 0; k < 21; ++k) xy.insert(xy.end(), {zelt.t[k], zelt.r[k]});
  const zelt_table curve{"zero_curve", xy.data(), 21, nullptr};
  std::vector<double> out(book_n * 21);
  std::vector<int32_t> st(book_n);
  std::vector<double> tq, tk, rq;
  for (int r = 0; r < std::max(3, rounds / 3); ++r) {
    const double k = per_call(
        [&] {
          if (zelt_risk_key_rate_deltas("swap", book_n, book.cols.data(), 5, &curve, 1, &zelt.o,
                                        out.data(), st.data(), nullptr, 0) != 0)
            std::abort();
        },
        1);
    const double q = per_call(
        [&] {
          if (zelt_curves_quote_deltas(zelt.q.data(), 21, "swap", book_n, book.cols.data(), 5,
                                       nullptr, 0, &zelt.o, out.data(), nullptr, st.data(), nullptr,
                                       nullptr, 0) != 0)
            std::abort();
        },
        1);
    tk.push_back(k), tq.push_back(q), rq.push_back(q / k);
  }
  std::printf("book of %lld swaps, 21 quotes, one thread\n", static_cast<long long>(book_n));
  print("key-rate deltas at the knots", stats(tk), 1e3, "ms");
  print("per-quote deltas (bootstrap + chain rule)", stats(tq), 1e3, "ms");
  print("ratio per-quote / key-rate", stats(rq), 1, "x ");
  return 0;
}
