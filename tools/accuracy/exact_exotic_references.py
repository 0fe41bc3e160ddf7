#!/usr/bin/env python3
"""Barrier and compound option prices at 50 digits (mpmath), for the exact mode's table in
tests/equity/exotics_exact_test.cpp.

Barriers: Reiner and Rubinstein (1991) as tabulated by Haug, "The Complete Guide to Option
Pricing Formulas" (2007), 4.17.1, no rebate: the terms A, B (x1, x2), C, D (y1, y2) with
m = (r - q - sigma^2/2)/sigma^2 + 1 and the table of which terms each type and strike side
takes. Compound options: by quadrature of the discounted payoff at t1 over the lognormal spot,
the underlying valued by Black-Scholes at t1 and the exercise boundary found by a root search
(independent of Geske's 1979 closed form the library evaluates).

Run: /usr/bin/python3 tools/accuracy/exact_exotic_references.py (Debian's python3-mpmath).
Prints C++ table rows, each price as the double nearest the 50-digit value.
"""
import mpmath as mp

mp.mp.dps = 50

RATE, YIELD = 0.05, 0.02


def N(x):
    return mp.erfc(-x / mp.sqrt(2)) / 2


def black_scholes(s, k, r, q, v, t, call):
    sd, kd, w = s * mp.exp(-q * t), k * mp.exp(-r * t), v * mp.sqrt(t)
    d1 = mp.log(sd / kd) / w + w / 2
    return sd * N(d1) - kd * N(d1 - w) if call else kd * N(w - d1) - sd * N(-d1)


def barrier(s, k, h, t, v, kind, call):
    s, k, h, t, v, r, q = (mp.mpf(x) for x in (s, k, h, t, v, RATE, YIELD))
    up = kind in (5, 6)
    phi, eta = (1 if call else -1), (-1 if up else 1)
    sd, kd, w = s * mp.exp(-q * t), k * mp.exp(-r * t), v * mp.sqrt(t)
    m = (r - q - v * v / 2) / (v * v) + 1
    x1 = mp.log(s / k) / w + m * w
    x2 = mp.log(s / h) / w + m * w
    y1 = mp.log(h * h / (s * k)) / w + m * w
    y2 = mp.log(h / s) / w + m * w
    van = lambda x: phi * (sd * N(phi * x) - kd * N(phi * (x - w)))
    ref = lambda y: phi * (sd * (h / s) ** (2 * m) * N(eta * y) - kd * (h / s) ** (2 * m - 2) * N(eta * (y - w)))
    a, b, c, d = van(x1), van(x2), ref(y1), ref(y2)
    low = k <= h if call else k < h
    column = (0 if low else 1) if call else (2 if low else 3)
    table = {5: [b - c + d, a, c, a - b + d], 6: [a - b + c - d, 0, a - c, b - d],
             7: [a - b + d, c, a, b - c + d], 8: [b - d, a - c, 0, a - b + c - d]}
    return table[kind][column]


def compound(s, k1, k2, t1, t2, v, on_call, call):
    s, k1, k2, t1, t2, v, r, q = (mp.mpf(x) for x in (s, k1, k2, t1, t2, v, RATE, YIELD))
    tau = t2 - t1
    spot_at = lambda z: s * mp.exp((r - q - v * v / 2) * t1 + v * mp.sqrt(t1) * z)
    under = lambda z: black_scholes(spot_at(z), k2, r, q, v, tau, on_call)
    z_star = mp.findroot(lambda z: under(z) - k1, 0)
    density = lambda z: mp.exp(-z * z / 2) / mp.sqrt(2 * mp.pi)
    payoff = lambda z: (under(z) - k1 if call else k1 - under(z)) * density(z)
    # The payoff is positive on one side of z*: above it for a call on a call or a put on a put.
    above = call == on_call
    lo, hi = (z_star, 40) if above else (-40, z_star)
    return mp.exp(-r * t1) * mp.quad(payoff, [lo, (lo + hi) / 2, hi] if abs(hi - lo) < 80 else [lo, z_star, hi])


BARRIERS = [(s, k, h, t, v, kind, call)
            for (s, h, kinds) in ((100, 80, (7, 8)), (100, 125, (5, 6)), (70, 160, (5, 6)))
            for kind in kinds for call in (1, 0)
            for (k, t, v) in ((90, 0.5, 0.25), (110, 3.0, 0.1), (100, 1.0, 0.4))]
COMPOUNDS = [(s, 4, 100, t1, t1 + 1, v, on_call, call)
             for s in (90, 108) for (t1, v) in ((0.5, 0.5), (0.25, 0.2))
             for on_call in (1, 0) for call in (1, 0)]


def main():
    print("// spot, strike, barrier, maturity, volatility, barrier_type, call; price")
    for row in BARRIERS:
        print("    {" + ", ".join(repr(x) for x in row) + f", {float(barrier(*row))!r}}},")
    print("// spot, compound_strike, underlying_strike, compound_maturity, underlying_maturity,")
    print("// volatility, on a call, call; price")
    for row in COMPOUNDS:
        print("    {" + ", ".join(repr(x) for x in row) + f", {float(compound(*row))!r}}},")


if __name__ == "__main__":
    main()
