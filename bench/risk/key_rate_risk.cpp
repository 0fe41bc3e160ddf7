// Key-rate risk of a mixed book against pricing it once, in one process: 10,000 instruments
// (bonds, swaps, Black caps, Vorlex swap options, a quarter each) off one ten-point zero curve,
// on all cores. Pricing once is one engine batch per function; key-rate risk is
// zelt_risk_key_rate_deltas per function (two batches per curve point). Prints the median and
// range of repeated timings and their ratio.
//   usage: zelt_key_rate_bench [instruments] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "zelt_engine.h"
#include "zelt_risk.h"

namespace {

// One pricing function's batch of inputs. The entries of cols hold raw pointers into names,
// numbers and ints, which are deques because push_back on a deque leaves existing elements where
// they are; a vector could move the strings and break earlier c_str() pointers. A copied Group
// would still point into its source.
struct Group {
  std::string function;
  int64_t n;
  std::deque<std::string> names;
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<int32_t>> ints;
  std::vector<zelt_column> cols;
  // Stores the name and values first, then takes pointers to the stored copies, since the
  // parameters die on return. The column carries its own length: q for a varying input, 1 for a
  // constant such as {100}, which is one value and not a hundred.
  void num(const std::string& name, std::vector<double> v) {
    names.push_back(name);
    numbers.push_back(std::move(v));
    cols.push_back({names.back().c_str(), numbers.back().data(), nullptr, static_cast<int64_t>(numbers.back().size())});
  }
  void i32(const std::string& name, int32_t v) {
    names.push_back(name);
    ints.push_back({v});
    cols.push_back({names.back().c_str(), nullptr, ints.back().data(), 1});
  }
};

// Scatters n values over [lo, hi) in a repeatable order without a random generator. As 7919 is
// prime, the remainders are a permutation of 0..n-1 unless n is a multiple of it. With n = 2500,
// lo = 0.5 and hi = 30, i = 1 gives remainder 419 and the value 5.4442.
std::vector<double> spread(int64_t n, double lo, double hi) {
  std::vector<double> v(n);
  for (int64_t i = 0; i < n; ++i) v[i] = lo + (hi - lo) * ((i * 7919) % n) / static_cast<double>(n);
  return v;
}

double seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t total = argc > 1 ? std::atoll(argv[1]) : 10000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  // Integer division drops a remainder: 10,001 instruments give 2,500 a group, and the report
  // prints 4 * q.
  const int64_t q = total / 4;
  // Ten rows of time in years and zero rate, side by side; table points into this vector, so it
  // must outlive the calls and not be resized.
  std::vector<double> curve = {0.25, 0.0300, 0.5, 0.0310, 1.0, 0.0325, 2.0, 0.0345, 3.0, 0.0360,
                               5.0,  0.0380, 7.0, 0.0392, 10.0, 0.0405, 20.0, 0.0420, 30.0, 0.0425};
  const zelt_table table{"zero_curve", curve.data(), 10, nullptr};
  std::deque<Group> book(4);
  book[0].function = "bond_price";
  book[0].num("bond_maturity", spread(q, 0.5, 30));
  book[0].num("coupon_rate", spread(q, 0.01, 0.08));
  book[0].num("principal", {100});
  book[0].i32("frequency", 2);
  book[1].function = "swap";
  book[1].num("swap_start", {0});
  book[1].num("swap_maturity", spread(q, 1, 30));
  book[1].num("fixed_rate", spread(q, 0.02, 0.05));
  book[1].num("principal", {1e6});
  book[1].i32("frequency", 4);
  book[2].function = "black_cap";
  book[2].num("start_years", {0.25});
  book[2].num("end_years", spread(q, 1, 10));
  book[2].num("cap_rate", spread(q, 0.02, 0.06));
  book[2].num("principal", {1e6});
  book[2].i32("frequency", 4);
  book[2].num("volatility", spread(q, 0.15, 0.3));
  book[2].i32("cap_flag", 1);
  book[3].function = "vorlex_swap_option";
  book[3].num("option_maturity", spread(q, 0.5, 5));
  book[3].num("swap_maturity", spread(q, 6, 15));
  book[3].num("fixed_rate", spread(q, 0.03, 0.05));
  book[3].num("principal", {1e6});
  book[3].i32("frequency", 2);
  book[3].num("volatility", {0.01});
  book[3].num("reversion", {0.05});
  book[3].i32("receive_fixed_flag", 0);
  for (Group& g : book) g.n = q;

  zelt_options o;
  zelt_engine_default_options(&o);
  // Set after the defaults are filled in, so they cannot overwrite it; a fixed date keeps the work
  // the same from run to run.
  o.today = 20261225;
  // krd has room for one delta per instrument and curve point, so its 10 must match the row count
  // in table. Every group overwrites these buffers.
  std::vector<double> price(q), krd(q * 10);
  std::vector<int32_t> st(q);
  std::vector<double> t_price, t_risk;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (Group& g : book) {
      std::vector<double*> res(6, nullptr);
      res[0] = price.data();
      const int32_t nres = g.function == "black_scholes" ? 6 : 1;
      if (zelt_engine_price(g.function.c_str(), g.n, g.cols.data(), static_cast<int32_t>(g.cols.size()), &table, 1,
                            &o, res.data(), nres, st.data(), nullptr, 0) != 0) {
        std::fprintf(stderr, "pricing %s failed\n", g.function.c_str());
        return 1;
      }
    }
    t_price.push_back(seconds(t0));
    // The clock restarts here, so the two timings of a repeat do not overlap.
    t0 = std::chrono::steady_clock::now();
    for (Group& g : book) {
      char err[256];
      if (zelt_risk_key_rate_deltas(g.function.c_str(), g.n, g.cols.data(), static_cast<int32_t>(g.cols.size()),
                                    &table, 1, &o, krd.data(), st.data(), err, sizeof err) != 0) {
        std::fprintf(stderr, "key rates of %s failed: %s\n", g.function.c_str(), err);
        return 1;
      }
    }
    t_risk.push_back(seconds(t0));
  }
  std::vector<double> ratio(repeats);
  // Divides timings from the same repeat, so the median ratio can differ from the ratio of the
  // medians.
  for (int r = 0; r < repeats; ++r) ratio[r] = t_risk[r] / t_price[r];
  // Takes a copy because sorting would reorder the caller's timings. Seven values give the fourth
  // smallest, eight the fifth; v must not be empty.
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto lo = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  auto hi = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("book of %lld instruments, 10 curve points, %d repeats\n", static_cast<long long>(4 * q), repeats);
  std::printf("price once:     median %.4f s (%.4f .. %.4f)\n", med(t_price), lo(t_price), hi(t_price));
  std::printf("key-rate risk:  median %.4f s (%.4f .. %.4f)\n", med(t_risk), lo(t_risk), hi(t_risk));
  // The target is only printed: the exit status does not depend on the ratio.
  std::printf("ratio:          median %.2fx (%.2f .. %.2f); target at most 25x\n", med(ratio), lo(ratio), hi(ratio));
  return 0;
}
