#!/usr/bin/env python3
"""Reference values of the standard normal functions at 50 digits (mpmath), for the exact
mode's table in tests/frame/normal_exact_test.cpp, and the Gauss-Legendre rules of
frame/normal_exact.cpp.

    N(x) = erfc(-x / sqrt 2) / 2
    n(x) = exp(-x^2 / 2) / sqrt(2 pi)
    M(a, b, r) = N(a) N(b) + (1 / 2 pi) Int_0^asin(r) exp(-(a^2 - 2 a b sin t + b^2) / (2 cos^2 t)) dt
                 (Plackett 1954, r = sin t)

Run: /usr/bin/python3 tools/accuracy/exact_normal_references.py [--rules]
(Debian's python3-mpmath.) Prints C++ table rows, each value as the double nearest it.
"""
import sys

import mpmath as mp

mp.mp.dps = 50

XS = [-37, -30, -20, -12, -8, -5, -3.5, -2, -1, -0.5, -0.001, 0, 0.001, 0.3103, 1, 2.5, 5, 8]

# (a, b, rho): every branch of the quadrature (|rho| < 0.3, < 0.75, < 0.925, >= 0.925, +-1 near)
# and both signs of a, b and a * b.
MS = [(0.0, 0.0, 0.0), (0.5, -0.3, 0.2), (-1.0, -1.5, -0.29), (1.2, 0.4, 0.5), (-2.0, 1.0, -0.7),
      (-0.25, -0.25, 0.74), (2.0, 2.0, 0.9), (-2.25, -2.25, 0.92), (-2.25, -2.25, 0.99),
      (1.5, -1.5, -0.95), (-3.0, 0.5, 0.999), (0.7, 0.7, -0.999), (-5.0, -4.5, 0.6),
      (4.0, -4.0, 0.3), (-1.0, 2.0, 0.93), (0.1, 0.2, -0.93), (-6.0, -6.0, 0.5), (3.0, 3.5, -0.4)]


def cdf(x):
    return mp.erfc(-mp.mpf(x) / mp.sqrt(2)) / 2


def pdf(x):
    x = mp.mpf(x)
    return mp.exp(-x * x / 2) / mp.sqrt(2 * mp.pi)


def bivariate(a, b, r):
    a, b, r = mp.mpf(a), mp.mpf(b), mp.mpf(r)
    top = mp.asin(r)
    f = lambda t: mp.exp(-(a * a - 2 * a * b * mp.sin(t) + b * b) / (2 * mp.cos(t) ** 2))
    return cdf(a) * cdf(b) + mp.quad(f, [0, top / 2, top]) / (2 * mp.pi)


def legendre_rule(n):
    nodes, weights = [], []
    for i in range(1, n // 2 + 1):
        x = mp.cos(mp.pi * (i - mp.mpf(1) / 4) / (n + mp.mpf(1) / 2))
        for _ in range(100):
            p0, p1 = mp.mpf(1), x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            dp = n * (x * p1 - p0) / (x * x - 1)
            step = p1 / dp
            x -= step
            if abs(step) < mp.mpf(10) ** -40:
                break
        nodes.append(x)
        weights.append(2 / ((1 - x * x) * dp * dp))
    return nodes, weights


def g(v):
    return repr(float(v))  # the double nearest the 50-digit value


def main():
    if "--rules" in sys.argv:
        for n in (6, 12, 20):
            nodes, weights = legendre_rule(n)
            print(n, "nodes", ", ".join(mp.nstr(x, 20) for x in nodes))
            print(n, "weights", ", ".join(mp.nstr(w, 20) for w in weights))
        return
    print("// x, N(x), n(x)")
    for x in XS:
        print(f"    {{{x!r}, {g(cdf(x))}, {g(pdf(x))}}},")
    print("// a, b, rho, M(a, b, rho)")
    for a, b, r in MS:
        print(f"    {{{a!r}, {b!r}, {r!r}, {g(bivariate(a, b, r))}}},")


if __name__ == "__main__":
    main()
