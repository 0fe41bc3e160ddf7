#!/usr/bin/env python3
"""Black-Scholes prices and Greeks at 50 digits (mpmath), in zelt's units, for the exact mode's
table in tests/equity/black_scholes_exact_test.cpp.

With s = S e^(-qT), b = K e^(-rT), w = sigma sqrt(T), d1 = log(s/b)/w + w/2, d2 = d1 - w
(Black and Scholes 1973, Merton 1973):
    call: price s N(d1) - b N(d2), delta e^(-qT) N(d1), rho T b N(d2) / 100,
          theta (q s N(d1) - s n(d1) w / 2T - r b N(d2)) / 365
    put:  price b N(-d2) - s N(-d1), delta e^(-qT) (N(d1) - 1), rho -T b N(-d2) / 100,
          theta (r b N(-d2) - q s N(-d1) - s n(d1) w / 2T) / 365
    both: gamma e^(-qT) n(d1) / (S w), vega s n(d1) sqrt(T) / 100
(theta per calendar day, vega and rho per percentage point).

Run: /usr/bin/python3 tools/accuracy/exact_black_scholes_references.py (Debian's python3-mpmath).
Prints C++ table rows, each value as the double nearest the 50-digit value.
"""
import itertools

import mpmath as mp

mp.mp.dps = 50

STRIKE, RATE, YIELD = 100, 0.03, 0.01
SPOTS = [50, 80, 100, 125, 200]
MATURITIES = [0.05, 1, 5]
VOLATILITIES = [0.1, 0.3, 0.8]


def greeks(spot, strike, rate, maturity, q, sigma, call):
    S, K, r, T, q, v = (mp.mpf(x) for x in (spot, strike, rate, maturity, q, sigma))
    N = lambda x: mp.erfc(-x / mp.sqrt(2)) / 2
    n = lambda x: mp.exp(-x * x / 2) / mp.sqrt(2 * mp.pi)
    s, b, w = S * mp.exp(-q * T), K * mp.exp(-r * T), v * mp.sqrt(T)
    d1 = mp.log(s / b) / w + w / 2
    d2 = d1 - w
    gamma = mp.exp(-q * T) * n(d1) / (S * w)
    vega = s * n(d1) * mp.sqrt(T) / 100
    if call:
        price = s * N(d1) - b * N(d2)
        delta = mp.exp(-q * T) * N(d1)
        theta = (q * s * N(d1) - s * n(d1) * w / (2 * T) - r * b * N(d2)) / 365
        rho = T * b * N(d2) / 100
    else:
        price = b * N(-d2) - s * N(-d1)
        delta = mp.exp(-q * T) * (N(d1) - 1)
        theta = (r * b * N(-d2) - q * s * N(-d1) - s * n(d1) * w / (2 * T)) / 365
        rho = -T * b * N(-d2) / 100
    return price, delta, gamma, vega, theta, rho


def main():
    print("// spot, maturity, volatility, call; price, delta, gamma, vega, theta, rho")
    for spot, t, v, call in itertools.product(SPOTS, MATURITIES, VOLATILITIES, (1, 0)):
        values = ", ".join(repr(float(x)) for x in greeks(spot, STRIKE, RATE, t, YIELD, v, call))
        print(f"    {{{spot}, {t}, {v}, {call}, {{{values}}}}},")


if __name__ == "__main__":
    main()
