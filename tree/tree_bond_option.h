// European and American options on a coupon bond by backward induction on a short-rate
// tree fitted to the zero curve (Hull and White, 1994). At every node where the option can
// be exercised the bond is valued on the node's own zero curve.
#pragma once

#include "frame/point_list.h"
#include "rates/bond_schedule.h"
#include "rates/zero_curve.h"
#include "tree/short_rate_tree.h"
#include "tree/tree_walker.h"

namespace zelt {

// The option's value at the root, by backward induction from the walker's step (a walker
// standing at the last date of its tree). dates: x = exercise day, y = strike.
// american: exercise on every step from the first to the last date, at the first date's
// strike; otherwise only on a step whose time equals a date exactly. put values
// max(X - B, 0), a call max(B - X, 0), where B is the bond's dirty value at the node: the
// schedule's payments strictly after trunc(t_i) on the node curve, less the accrued
// interest at t_i when clean.
// Value slots: slot 0 the option value; with more than one slot, slot 1 gets B at every
// node (a node curve is then built at every node) and with more than two, slot 2 gets 1.0
// where exercising is worth more than holding and more than 0, -1.0 elsewhere.
// A tie between exercising and holding keeps the holding value.
// Returns {0, value}; {-1, 0.0} when the walk fails (memory, or a zero-bond price that is
// negative or not finite); {-9, 0.0} for a value that is not finite.
RatePrice tree_bond_option_value(const PointList& dates, bool american, bool put,
                                 const BondSchedule& schedule, TreeWalker& walker, bool clean);

// The value ZQ_TreeBondOption gives. curve: the zero curve as read (x in years), converted
// to day numbers in place and seeded with the bond's period days. volatility and reversion
// are per year; steps are equal steps from today to the expiry; model 0 normal, 1
// lognormal, 2 the table (0.01, 0.01), other the identity with the tree's own yields.
// Special cases: a bond or option maturity outside the valuation horizon, or a valuation
// that is not finite, gives status -9; a curve with no point, a tree that cannot be built
// (see short_rate_tree.h, an expiry before today included) or a walk that fails (memory
// included) gives -1, and a tree beyond the work bounds -9; price 0.0 with every nonzero
// status.
RatePrice tree_bond_option_price(int today, double bond_maturity, double coupon_rate,
                                 double principal, int frequency, double option_maturity,
                                 double strike, bool call, bool american, bool clean_strike,
                                 PointList& curve, double volatility, double reversion, int steps,
                                 int model) noexcept;

// What a caller reads of the valued tree (the display copies it): read(context, schedule,
// walker) is called once, after a valuation that succeeded, with a walker that kept every
// step's values (walker.tree() is the lattice), and its status becomes the call's, the
// value being returned with it. A null read is not called.
struct BondOptionTreeReader {
  int (*read)(void* context, const BondSchedule& schedule, const TreeWalker& walker);
  void* context;
};

// tree_bond_option_price on a tree of value_slots slots per node (tree_bond_option_value
// fills slots 1 and 2 when there are that many), the valued tree handed to reader.
RatePrice tree_bond_option_price(int today, double bond_maturity, double coupon_rate,
                                 double principal, int frequency, double option_maturity,
                                 double strike, bool call, bool american, bool clean_strike,
                                 PointList& curve, double volatility, double reversion, int steps,
                                 int model, int value_slots, BondOptionTreeReader reader) noexcept;

}  // namespace zelt
