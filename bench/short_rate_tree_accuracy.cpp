// The tree bond option of bench/short_rate_tree_bench.cpp (a 1-year European call at 100,
// dirty, on a 10-year 5 % semi-annual bond off the six-point curve, Hull-White with sigma 0.01
// and reversion 0.1 a year) at equal accuracy: zelt's ZQ_TreeBondOption and QuantLib's
// TreeCallableFixedRateBondEngine (the option read as the straight bond less the callable
// bond) against the closed form of the same model on the same curve, Jamshidian's (1989)
// decomposition into zero-bond options priced by Hull and White's (1990) formula. Each side's
// error is taken over a ladder of step counts against its own contract's closed form (zelt's
// ZQ_VorlexBondOption on zelt's schedule; Jamshidian on QuantLib's model and schedule); for
// each target error (1e-2, 5e-3, 2e-3 and zelt's error at 100 steps, or the one given) the
// fewest steps from which each side's error stays within it are found, and both are timed at
// those steps in this process, in turns, on the caller's core. Both price as of the
// machine's local date. QuantLib runs its lattice on OpenMP threads: run with
// OMP_NUM_THREADS=1 and taskset for a per-core figure.
//   zelt_tree_accuracy [REPEATS [TARGET_ERROR]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <ql/experimental/callablebonds/callablebond.hpp>
#include <ql/experimental/callablebonds/treecallablebondengine.hpp>
#include <ql/instruments/bonds/fixedratebond.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/pricingengines/bond/discountingbondengine.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/schedule.hpp>
#include <vector>

#include "bench_curves.h"
#include "host_array.hpp"
#include "zelt.h"

namespace {

namespace ql = QuantLib;
constexpr double kSigma = 0.01, kReversion = 0.1, kCoupon = 0.05, kStrike = 100.0;

ql::Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return ql::Date(t.tm_mday, static_cast<ql::Month>(t.tm_mon + 1), t.tm_year + 1900);
}

ql::Schedule bond_schedule(const ql::Date& today) {
  return ql::Schedule(today, today + 10 * ql::Years, ql::Period(ql::Semiannual), ql::NullCalendar(),
                      ql::Unadjusted, ql::Unadjusted, ql::DateGeneration::Backward, false);
}

struct Setting {
  ql::Date today;
  ql::Handle<ql::YieldTermStructure> curve;
  ql::ext::shared_ptr<ql::HullWhite> model;
  double straight_bond;  // every payment after today, discounted on the curve
  double expiry;         // in years
  std::vector<std::pair<double, double>> after_expiry;  // (time, amount) paid after the expiry
};

Setting make_setting() {
  Setting s;
  s.today = local_today();
  ql::Settings::instance().evaluationDate() = s.today;
  s.curve = ql::Handle<ql::YieldTermStructure>(
      zelt_bench::quantlib_zero_curve(s.today, zelt_bench::kSixPointCurve));
  s.model = ql::ext::make_shared<ql::HullWhite>(s.curve, kReversion, kSigma);
  ql::FixedRateBond bond(0, 100.0, bond_schedule(s.today), {kCoupon}, ql::Actual365Fixed());
  bond.setPricingEngine(ql::ext::make_shared<ql::DiscountingBondEngine>(s.curve));
  s.straight_bond = bond.NPV();
  const ql::Actual365Fixed dc;
  const ql::Date expiry = s.today + 1 * ql::Years;
  s.expiry = dc.yearFraction(s.today, expiry);
  for (const auto& cf : bond.cashflows()) {
    if (cf->date() > expiry)
      s.after_expiry.emplace_back(dc.yearFraction(s.today, cf->date()), cf->amount());
  }
  return s;
}

// Jamshidian: the short rate r* at the expiry at which the bond is worth the strike, then a
// call on each payment's zero bond struck at its value at r*.
double closed_form(const Setting& s) {
  const auto bond_at = [&s](double r) {
    double v = 0;
    for (const auto& [t, amount] : s.after_expiry)
      v += amount * s.model->discountBond(s.expiry, t, r);
    return v - kStrike;
  };
  const double r_star = ql::Brent().solve(bond_at, 1e-15, 0.03, -0.5, 0.5);
  double v = 0;
  for (const auto& [t, amount] : s.after_expiry) {
    const double k = s.model->discountBond(s.expiry, t, r_star);
    v += amount * s.model->discountBondOption(ql::Option::Call, k, s.expiry, t);
  }
  return v;
}

// zelt's own closed form of the same contract (its bond schedule, its curve reading).
double zelt_closed_form() {
  zelt_host::HostArray curve = zelt_host::HostArray::table(zelt_bench::kSixPointCurve);
  double price = NAN;
  ZQ_VorlexBondOption(10.0, kCoupon, 100.0, 2, 1.0, kStrike, kSigma, kReversion, 1, 0, curve.ref(),
                      &price);
  return price;
}

double zelt_price(int steps) {
  static zelt_host::HostArray curve = zelt_host::HostArray::table(zelt_bench::kSixPointCurve);
  double price = 0;
  if (ZQ_TreeBondOption(10.0, kCoupon, 100.0, 2, 1.0, kStrike, 1, 0, 0, curve.ref(), kSigma,
                        kReversion, steps, 0, &price) != 0)
    return NAN;
  return price;
}

double quantlib_price(const Setting& s, int steps) {
  ql::CallabilitySchedule calls;
  calls.push_back(
      ql::ext::make_shared<ql::Callability>(ql::Bond::Price(kStrike, ql::Bond::Price::Dirty),
                                            ql::Callability::Call, s.today + 1 * ql::Years));
  ql::CallableFixedRateBond bond(0, 100.0, bond_schedule(s.today), {kCoupon}, ql::Actual365Fixed(),
                                 ql::Unadjusted, 100.0, s.today, calls);
  bond.setPricingEngine(ql::ext::make_shared<ql::TreeCallableFixedRateBondEngine>(
      s.model, static_cast<ql::Size>(steps), s.curve));
  return s.straight_bond - bond.NPV();
}

double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The fewest steps of the ladder from which the error stays at most target to the ladder's
// end, the ladder's last point alone not being enough (0 when none is): a tree's error
// oscillates with the step count, and a lucky step count is not an accuracy a user can choose.
int steps_for(const std::vector<int>& ladder, const std::vector<double>& errors, double target) {
  int from = 0;
  for (size_t i = ladder.size(); i-- > 0;) {
    if (errors[i] > target) break;
    from = ladder[i];
  }
  return from == ladder.back() ? 0 : from;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  const Setting s = make_setting();
  const double exact = closed_form(s), zelt_exact = zelt_closed_form();
  std::printf(
      "today %d-%02d-%02d; closed forms (Jamshidian, Hull-White on the curve): QuantLib's "
      "model on its schedule %.10f, ZQ_VorlexBondOption %.10f\n",
      s.today.year(), static_cast<int>(s.today.month()), s.today.dayOfMonth(), exact, zelt_exact);
  const std::vector<int> ladder = {25, 50, 100, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200};
  std::vector<double> zelt_errors, ql_errors;
  std::printf("%6s %16s %10s %16s %10s\n", "steps", "zelt", "error", "QuantLib", "error");
  for (int n : ladder) {
    const double z = zelt_price(n), q = quantlib_price(s, n);
    zelt_errors.push_back(std::fabs(z - zelt_exact));
    ql_errors.push_back(std::fabs(q - exact));
    std::printf("%6d %16.10f %10.2e %16.10f %10.2e\n", n, z, zelt_errors.back(), q,
                ql_errors.back());
  }
  std::vector<double> targets = {1e-2, 5e-3, 2e-3, zelt_errors[2]};  // the last: zelt at 100
  if (argc > 2) targets = {std::atof(argv[2])};
  const auto range = [](const std::vector<double>& v) {
    return std::make_pair(*std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
  };
  for (const double target : targets) {
    const int zn = steps_for(ladder, zelt_errors, target);
    const int qn = steps_for(ladder, ql_errors, target);
    std::printf("\nerror at most %.2e from there on: zelt from %d steps, QuantLib from %d%s\n",
                target, zn, qn, zn == 0 || qn == 0 ? " (0: not within the ladder)" : "");
    if (zn == 0 || qn == 0) continue;
    std::vector<double> zt, qt;
    for (int r = 0; r < repeats; ++r) {
      // zelt's call is short: timed over enough calls to fill a few milliseconds.
      const int calls = std::max(1, static_cast<int>(400000.0 / (static_cast<double>(zn) * zn)));
      zt.push_back(seconds([&] {
                     for (int c = 0; c < calls; ++c) zelt_price(zn);
                   }) /
                   calls);
      qt.push_back(seconds([&] { quantlib_price(s, qn); }));
    }
    const auto [z0, z1] = range(zt);
    const auto [q0, q1] = range(qt);
    std::printf("  zelt at %d steps:     median %.3f ms (range %.3f-%.3f), %d repeats\n", zn,
                1e3 * median(zt), 1e3 * z0, 1e3 * z1, repeats);
    std::printf("  QuantLib at %d steps: median %.3f ms (range %.3f-%.3f), set-up included\n", qn,
                1e3 * median(qt), 1e3 * q0, 1e3 * q1);
    std::printf("  zelt / QuantLib at equal accuracy: %.5f (1/%.0f)\n", median(zt) / median(qt),
                median(qt) / median(zt));
  }
  return 0;
}
