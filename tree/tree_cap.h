// Caps and floors on the short-rate tree: the strip of caplets valued by backward induction,
// each caplet's payoff taken at the nodes of its reset day on the node's own zero curve.
#pragma once

namespace zelt {

// The bounds on the tree's steps per year for a cap.
constexpr int kMinCapStepsPerYear = 1;
constexpr int kMaxCapStepsPerYear = 20;

// Steps per year of a cap's tree from the caller's total over the cap's life:
// n = trunc(steps / cap_maturity + 0.5), with steps as a double and cap_maturity in years,
// bounded to 1 ... 20.
// Special cases: a quotient that is not finite or lies beyond the int range (cap_maturity
// 0, tiny or negative) is bounded directly, without converting it to an int first:
// +infinity and anything from 21 up give 20; -infinity, anything below 1 and NaN give 1.
int cap_steps_per_year(int steps, double cap_maturity) noexcept;

}  // namespace zelt
