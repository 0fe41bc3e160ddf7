// Compares the closed-form interest-rate exports of two builds of libzelt bit for bit: the
// bond prices, the swap, Black's and the Vorlex options and caps, on many random calls
// (maturities with fractional days, every frequency and a few invalid ones, both flags,
// reversion at, near and away from 0, random curves of 0 to 8 points in any order),
// printing every call whose status or result differs. Usage:
//   zelt_rates_identity reference/libzelt.so candidate/libzelt.so [calls per export]
// Exit status 0 when every call agrees. Both libraries read the same clock; run it under
// faketime on the valuation dates to compare (month ends and 29 February move schedules).
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "host_array.hpp"
#include "zelt.h"

namespace {

struct Library {
  decltype(&ZQ_BondPrice) bond;
  decltype(&ZQ_BondPrice2) bond2;
  decltype(&ZQ_Swap) swap;
  decltype(&ZQ_BlackBondOption) black_bond;
  decltype(&ZQ_BlackSwapOption) black_swap;
  decltype(&ZQ_BlackCap) black_cap;
  decltype(&ZQ_VorlexBondOption) vorlex_bond;
  decltype(&ZQ_VorlexSwapOption) vorlex_swap;
  decltype(&ZQ_VorlexCap) vorlex_cap;
};

template <typename F>
bool find(void* h, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(h, name));
  if (f == nullptr) std::fprintf(stderr, "no %s\n", name);
  return f != nullptr;
}

bool open_library(const char* path, Library& l) {
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
    return false;
  }
  return find(h, "ZQ_BondPrice", l.bond) && find(h, "ZQ_BondPrice2", l.bond2) &&
         find(h, "ZQ_Swap", l.swap) && find(h, "ZQ_BlackBondOption", l.black_bond) &&
         find(h, "ZQ_BlackSwapOption", l.black_swap) && find(h, "ZQ_BlackCap", l.black_cap) &&
         find(h, "ZQ_VorlexBondOption", l.vorlex_bond) &&
         find(h, "ZQ_VorlexSwapOption", l.vorlex_swap) && find(h, "ZQ_VorlexCap", l.vorlex_cap);
}

// One call's outcome: the export, its status and the double it wrote.
struct Outcome {
  const char* name;
  int32_t status;
  double value;
  bool operator==(const Outcome& o) const {
    return status == o.status && std::memcmp(&value, &o.value, sizeof value) == 0;
  }
};

// The arguments of one round of calls, drawn once and given to both libraries.
struct Draw {
  std::vector<std::pair<double, double>> curve;
  double t1, t2, t3;  // times in years: maturities, expiries, starts
  double rate, principal, strike, vol, reversion;
  int32_t frequency, flag1, flag2;
};

Draw draw(std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Draw d{};
  const int points = static_cast<int>(g() % 9);
  for (int i = 0; i < points; ++i) d.curve.push_back({u(g) * 30 - 0.5, 0.005 + 0.07 * u(g)});
  if (g() % 2 == 0) std::sort(d.curve.begin(), d.curve.end());
  // Times: whole years, whole months and any day, up to 40 years; a few at or before today.
  const auto time = [&]() {
    switch (g() % 4) {
      case 0: return static_cast<double>(g() % 31);
      case 1: return static_cast<double>(g() % 480) / 12.0;
      case 2: return u(g) * 40;
      default: return u(g) * 2 - 0.5;
    }
  };
  d.t1 = time();
  d.t2 = time();
  d.t3 = time();
  const int32_t frequencies[] = {1, 2, 4, 12, 1, 2, 4, 12, 0, 3, 6};
  d.frequency = frequencies[g() % 11];
  d.rate = 0.1 * u(g);
  d.principal = g() % 4 == 0 ? 1e6 : 100.0;
  d.strike = d.principal * (0.6 + 0.6 * u(g));
  d.vol = g() % 8 == 0 ? 0.0 : 0.3 * u(g);
  const double reversions[] = {0.0, 0.00005, -0.05, 0.1, 0.5};
  d.reversion = g() % 2 == 0 ? reversions[g() % 5] : u(g);
  d.flag1 = static_cast<int32_t>(g() % 3);  // 1, or another value
  d.flag2 = static_cast<int32_t>(g() % 3);
  return d;
}

std::vector<Outcome> run(const Library& l, int rounds) {
  std::mt19937_64 g(20241225);
  std::vector<Outcome> out;
  for (int k = 0; k < rounds; ++k) {
    const Draw d = draw(g);
    const auto call = [&](const char* name, auto&& f) {
      zelt_host::HostArray curve = zelt_host::HostArray::table(d.curve);
      double v = 0;
      const int32_t s = f(curve.ref(), &v);
      out.push_back({name, s, v});
    };
    const double vol_small = d.vol * 0.1;  // a short-rate volatility
    call("ZQ_BondPrice", [&](SAFEARRAY** c, double* v) {
      return l.bond(d.t1, d.rate, d.principal, d.frequency, c, v);
    });
    call("ZQ_BondPrice2", [&](SAFEARRAY** c, double* v) {
      return l.bond2(d.t1, d.rate, d.principal, d.frequency, d.flag1, c, v);
    });
    call("ZQ_Swap", [&](SAFEARRAY** c, double* v) {
      return l.swap(d.t3, d.t1, d.rate, d.principal, d.frequency, c, v);
    });
    call("ZQ_BlackBondOption", [&](SAFEARRAY** c, double* v) {
      return l.black_bond(d.t1, d.rate, d.principal, d.frequency, d.t2, d.strike, d.vol, d.flag1,
                          d.flag2, c, v);
    });
    call("ZQ_BlackSwapOption", [&](SAFEARRAY** c, double* v) {
      return l.black_swap(d.t2, d.t1, d.rate, d.principal, d.frequency, d.vol, d.flag1, c, v);
    });
    call("ZQ_BlackCap", [&](SAFEARRAY** c, double* v) {
      return l.black_cap(d.t3, d.t1, d.rate, d.principal, d.frequency, d.vol, d.flag1, c, v);
    });
    call("ZQ_VorlexBondOption", [&](SAFEARRAY** c, double* v) {
      return l.vorlex_bond(d.t1, d.rate, d.principal, d.frequency, d.t2, d.strike, vol_small,
                           d.reversion, d.flag1, d.flag2, c, v);
    });
    call("ZQ_VorlexBondOption zero coupon", [&](SAFEARRAY** c, double* v) {
      return l.vorlex_bond(d.t1, 0.0, d.principal, d.frequency, d.t2, d.strike, vol_small,
                           d.reversion, d.flag1, d.flag2, c, v);
    });
    call("ZQ_VorlexSwapOption", [&](SAFEARRAY** c, double* v) {
      return l.vorlex_swap(d.t2, d.t1, d.rate, d.principal, d.frequency, vol_small, d.reversion,
                           d.flag1, c, v);
    });
    call("ZQ_VorlexCap", [&](SAFEARRAY** c, double* v) {
      return l.vorlex_cap(d.t3, d.t1, d.rate, d.principal, d.frequency, vol_small, d.reversion,
                          d.flag1, c, v);
    });
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s reference.so candidate.so [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 4 ? std::atoi(argv[3]) : 2000;
  Library reference{}, candidate{};
  if (!open_library(argv[1], reference) || !open_library(argv[2], candidate)) return 2;
  const std::vector<Outcome> a = run(reference, rounds);
  const std::vector<Outcome> b = run(candidate, rounds);
  int differ = 0;
  int failed = 0;
  double sum = 0;  // of the reference's values: shows the date and the draws in play
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].status != 0) ++failed;
    sum += a[k].value;
    if (a[k] == b[k]) continue;
    ++differ;
    std::printf("call %zu (%s): status %d vs %d, value %.17g vs %.17g\n", k, a[k].name, a[k].status,
                b[k].status, a[k].value, b[k].value);
  }
  std::printf("%zu calls (%d with a nonzero status, values summing to %.17g), %d differ\n",
              a.size(), failed, sum, differ);
  return differ == 0 ? 0 : 1;
}
