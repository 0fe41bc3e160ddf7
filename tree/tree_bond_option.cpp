#include "tree/tree_bond_option.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "frame/status.h"
#include "tree/seed_curve.h"
#include "tree/tree_product_support.h"

namespace zelt {

namespace {

constexpr int kValueSlot = 0;     // the option value
constexpr int kBondSlot = 1;      // the bond's dirty value at the node
constexpr int kExerciseSlot = 2;  // 1.0 where exercise is optimal, -1.0 elsewhere
constexpr double kExercised = 1.0;
constexpr double kHeld = -1.0;

}  // namespace

RatePrice tree_bond_option_value(const PointList& dates, bool american, bool put,
                                 const BondSchedule& schedule, TreeWalker& walker, bool clean) {
  const int slots = walker.value_slots();
  const int last = walker.step();
  PointList curve;  // one node curve at a time, its storage reused from node to node
  if (walker.status() != kOk) return walk_result(walker, 0.0);
  do {
    const int i = walker.step();
    const double t = walker.time();
    double strike = 0.0;
    const bool exercise = exercise_strike(dates, american, t, strike);
    // Payments on the step's whole day are not part of the bond; the accrued interest is
    // taken at the step's own (possibly fractional) time.
    const int day = static_cast<int>(std::trunc(t));
    const double accrued = exercise && clean ? schedule.accrued_interest(t) : 0.0;
    const int count = walker.node_count();
    if (!exercise && slots == 1) {
      // Nothing to exercise or record here: each node holds (the loop below with g = 0).
      for (int j = 0; j < count; ++j) {
        const double h = i < last ? walker.held(j) : 0.0;
        walker.set_value(j, kValueSlot, 0.0 > h ? 0.0 : h);
      }
      continue;  // to the step back
    }
    for (int j = 0; j < count; ++j) {
      double g = 0.0;  // exercise value
      double b = 0.0;  // bond value
      if (exercise || slots > 1) {
        if (walker.node_curve(j, curve) != 0) return walk_result(walker, 0.0);
        b = schedule.forward_value(day, day, curve);
        if (slots > 1) walker.set_value(j, kBondSlot, b);
      }
      if (exercise) {
        if (clean) b = b - accrued;
        const double gain = put ? strike - b : b - strike;
        g = gain > 0 ? gain : 0.0;
      }
      const double h = i < last ? walker.held(j) : 0.0;  // the holding value
      if (slots > 2) walker.set_value(j, kExerciseSlot, g > h && g > 0 ? kExercised : kHeld);
      walker.set_value(j, kValueSlot, g > h ? g : h);
    }
  } while (walker.step_back() == 0);
  return walk_result(walker, walker.root_value());
}

RatePrice tree_bond_option_price(int today, double bond_maturity, double coupon_rate,
                                 double principal, int frequency, double option_maturity,
                                 double strike, bool call, bool american, bool clean_strike,
                                 PointList& curve, double volatility, double reversion, int steps,
                                 int model) noexcept {
  return tree_bond_option_price(today, bond_maturity, coupon_rate, principal, frequency,
                                option_maturity, strike, call, american, clean_strike, curve,
                                volatility, reversion, steps, model, 1,
                                BondOptionTreeReader{nullptr, nullptr});
}

RatePrice tree_bond_option_price(int today, double bond_maturity, double coupon_rate,
                                 double principal, int frequency, double option_maturity,
                                 double strike, bool call, bool american, bool clean_strike,
                                 PointList& curve, double volatility, double reversion, int steps,
                                 int model, int value_slots, BondOptionTreeReader reader) noexcept {
  curve_to_days(curve, today);
  if (!years_in_horizon(bond_maturity) || !years_in_horizon(option_maturity)) {
    return RatePrice{kOutOfDomain, 0.0};
  }
  // A curve with no usable point (none given, or every time NaN) makes no tree; it is
  // refused before the schedule's days are seeded into it at rate 0.
  if (curve.empty()) return RatePrice{kTreeNotBuilt, 0.0};
  try {
    const int maturity_day = years_to_day(today, bond_maturity);
    const BondSchedule schedule(principal, coupon_rate, bond_start_day(today, bond_maturity),
                                maturity_day, frequency);
    if (schedule.status() != kOk) return RatePrice{schedule.status(), 0.0};  // -9 or -1
    PointList days;
    schedule.add_payment_days(days);
    if (days.status() != 0 || seed_curve(curve, days) != 0) return RatePrice{kTreeNotBuilt, 0.0};

    const double now = static_cast<double>(today);
    const TreeParameters parameters(today, volatility, reversion);
    const int expiry = years_to_day(today, option_maturity);
    PointList dates;
    dates.insert(static_cast<double>(expiry), strike);
    if (american) dates.insert(now, strike);

    const ShortRateTree tree(model, steps, now, static_cast<double>(maturity_day), dates, curve,
                             parameters.reversion, parameters.volatility, parameters.table,
                             kOptionGrid);
    if (tree.status() != 0) return RatePrice{tree.status(), 0.0};
    if (!priced_reversion(reversion)) return RatePrice{kOutOfDomain, 0.0};
    TreeWalker walker(tree, value_slots, reader.read != nullptr);
    const RatePrice result =
        tree_bond_option_value(dates, american, !call, schedule, walker, clean_strike);
    if (result.status != kOk || reader.read == nullptr) return result;
    return RatePrice{reader.read(reader.context, schedule, walker), result.value};
  } catch (const std::bad_alloc&) {
    return RatePrice{kTreeNotBuilt, 0.0};
  }
}

}  // namespace zelt
