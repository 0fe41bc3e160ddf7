// Black's implied volatility on exact prices, in Jaeckel's normalised variables ("Let's Be
// Rational", Wilmott 2015): x = ln(F/K), the total standard deviation s = sigma sqrt(T), and
// the normalised price beta = price / sqrt(F K) of the undiscounted option. Every call and put
// maps to an out-of-the-money call with x <= 0 (put-call parity removes the intrinsic value,
// b(x, s, put) = b(-x, s, call)); there b(s) rises from 0 to e^(x/2) with one inflection, at
// s_c = sqrt(2|x|). A rational-cubic first guess per region (below, around and above s_c) is
// polished by Householder's third-order step on the region's objective: 1/ln(b) - 1/ln(beta) below
// (nearly quadratic in s where ln b behaves as -x^2 / 2s^2), b - beta around s_c, and
// ln(e^(x/2) - beta) - ln(e^(x/2) - b) above, where the price saturates.
//
// The normal distribution here is the exact one (std::erfc), not zelt's stored
// approximation: this is the first guess of zelt's inversion, which then steps on zelt's own
// price (implied_volatility.cpp).
#pragma once

namespace zelt_risk {

// The undiscounted Black price f N(d1) - k N(d2) (call) or k N(-d2) - f N(-d1) (put) at the
// total standard deviation s, with the exact N.
double black_price(double f, double k, double s, bool call);

// d price / d s of the same, f n(d1) = k n(d2): the exact vega per unit of total standard
// deviation (the same for a call and a put).
double black_vega(double f, double k, double s);

// The larger of the formula's two terms, f N(d1) and k N(d2) (a put: k N(-d2), f N(-d1)), with
// the exact N: the scale of the rounding of any price computed as their difference.
double black_term_scale(double f, double k, double s, bool call);

// The total standard deviation s at which the undiscounted Black price is `price` (f, k > 0):
// 0 at or below the intrinsic value, +inf at or above f (call) or k (put), NaN for a price that
// is not a number. To the last digits the price fixes, except far out of the money at small
// s, where the two terms of b nearly cancel: there the relative error is about
// 1e-16 (x/s)^2 |x|/s^2 (1e-13 at x = 1.6, s = 0.2; 4e-12 at x = 0.22, s = 0.02, a price
// 1e-31 of the forward), still far inside what a first guess for zelt's price needs. The
// rational first guesses make one Householder step enough almost everywhere and two the most;
// `steps`, where given, is increased by the number taken.
double black_total_sd(double price, double f, double k, bool call, double accuracy = 0,
                      int* steps = nullptr);

// The inverse of the standard normal distribution (Acklam's rational approximation with one
// Halley step on std::erfc, relative error near 1e-15), for 0 < p < 1.
double inverse_normal(double p);

}  // namespace zelt_risk
