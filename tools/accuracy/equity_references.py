#!/usr/bin/python3
"""Independent derivation of the reference rows of tests/equity/{binary,chooser,compound,
lookback}_test.cpp.

Each closed form is written here from the literature (Haug 2007, "The Complete Guide to
Option Pricing Formulas", 2nd ed., and the papers it follows), not from zelt's code, and
evaluated twice in double precision:
  stored  with N(x) of Abramowitz and Stegun (1964) 26.2.17 and its stored constants, the N
          the library uses (its quoted digits are those of this N);
  exact   with N(x) = erfc(-x / sqrt 2) / 2 and, for the compound option, M(a, b, rho) by
          Plackett's (1954) integral M = N(a) N(b) + 1/(2 pi) Int_0^asin(rho)
          exp(-(a^2 - 2ab sin t + b^2) / (2 cos^2 t)) dt (scipy.integrate.quad).
The compound prices take M from Drezner's (1978) rule in the stored column, as the library
does (written here from Haug's 13.2.1, with pi exact), and the exact M in the exact column. Run: /usr/bin/python3 tools/accuracy/equity_references.py
"""
import math

from scipy import integrate, optimize


def n_exact(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def n_stored(x):
    # 26.2.17 with the stored 0.3989423 for 1/sqrt(2 pi).
    a = abs(x)
    k = 1.0 / (1.0 + 0.2316419 * a)
    poly = k * (0.31938153 + k * (-0.356563782 + k * (1.781477937 + k * (-1.821255978 + k * 1.330274429))))
    tail = 0.3989423 * math.exp(-a * a / 2.0) * poly
    return 1.0 - tail if x >= 0 else tail


def m_exact(a, b, rho):
    top = math.asin(rho)
    f = lambda t: math.exp(-(a * a - 2 * a * b * math.sin(t) + b * b) / (2 * math.cos(t) ** 2))
    value, _ = integrate.quad(f, 0.0, top, epsabs=1e-15, epsrel=1e-13)
    return n_exact(a) * n_exact(b) + value / (2 * math.pi)


# Drezner (1978), as Haug (2007) 13.2.1 lays it out: four-point Gauss quadrature for a, b,
# rho <= 0, the quadrant reflections, and the reduction to one bound at zero otherwise.
DREZNER_A = (0.325303, 0.4211071, 0.1334425, 0.006374323)
DREZNER_B = (0.1337764, 0.6243247, 1.3425378, 2.2626645)


def _drezner_phi(a, b, rho):
    a1 = a / math.sqrt(2 * (1 - rho * rho))
    b1 = b / math.sqrt(2 * (1 - rho * rho))
    total = 0.0
    for ai, bi in zip(DREZNER_A, DREZNER_B):
        for aj, bj in zip(DREZNER_A, DREZNER_B):
            total += ai * aj * math.exp(a1 * (2 * bi - a1) + b1 * (2 * bj - b1)
                                        + 2 * rho * (bi - a1) * (bj - b1))
    return math.sqrt(1 - rho * rho) / math.pi * total


def m_drezner(n, a, b, rho):
    if a * b * rho <= 0:
        if a <= 0 and b <= 0 and rho <= 0:
            return _drezner_phi(a, b, rho)
        if a <= 0 and b >= 0 and rho >= 0:
            return n(a) - _drezner_phi(a, -b, -rho)
        if a >= 0 and b <= 0 and rho >= 0:
            return n(b) - _drezner_phi(-a, b, -rho)
        return n(a) + n(b) - 1 + _drezner_phi(-a, -b, rho)
    sign = lambda x: -1.0 if x < 0 else 1.0
    q = math.sqrt(a * a - 2 * rho * a * b + b * b)
    rho1 = (rho * a - b) * sign(a) / q
    rho2 = (rho * b - a) * sign(b) / q
    delta = (1 - sign(a) * sign(b)) / 4
    return m_drezner(n, a, 0.0, rho1) + m_drezner(n, b, 0.0, rho2) - delta


def binary(n, s, k, r, q, divs, sigma, t, cash, kind, call):
    """Reiner and Rubinstein (1991); Haug (2007) 4.19.2 cash-or-nothing, 4.19.3 asset-or-
    nothing. Cash dividends (time, amount) within (0, T] reduce the spot by their present
    value; the yield q applies as well (cost of carry b = r - q)."""
    s1 = s - sum(a * math.exp(-r * u) for u, a in divs if 0 < u <= t)
    if t <= 0:
        t = 0.00001
    v = sigma * math.sqrt(t)
    d1 = (math.log(s1 / k) + (r - q + sigma * sigma / 2) * t) / v
    d2 = d1 - v
    if kind == 9:
        return cash * math.exp(-r * t) * (n(d2) if call else n(-d2))
    return s1 * math.exp(-q * t) * (n(d1) if call else n(-d1))


def chooser(n, s, k, r, q, sigma, big_t, t):
    """Rubinstein (1991) simple chooser; Haug (2007) 4.12.1, b = r - q."""
    b = r - q
    d = (math.log(s / k) + (b + sigma * sigma / 2) * big_t) / (sigma * math.sqrt(big_t))
    y = (math.log(s / k) + b * big_t + sigma * sigma * t / 2) / (sigma * math.sqrt(t))
    return (s * math.exp((b - r) * big_t) * n(d) - k * math.exp(-r * big_t) * n(d - sigma * math.sqrt(big_t))
            - s * math.exp((b - r) * big_t) * n(-y) + k * math.exp(-r * big_t) * n(-y + sigma * math.sqrt(t)))


def bs(n, s, k, r, q, sigma, t, call):
    d1 = (math.log(s / k) + (r - q + sigma * sigma / 2) * t) / (sigma * math.sqrt(t))
    d2 = d1 - sigma * math.sqrt(t)
    if call:
        return s * math.exp(-q * t) * n(d1) - k * math.exp(-r * t) * n(d2)
    return k * math.exp(-r * t) * n(-d2) - s * math.exp(-q * t) * n(-d1)


def critical_price(n, k1, k2, r, q, sigma, tau, underlying_call):
    """I*: the asset price at t1 at which the underlying option is worth K1."""
    g = lambda x: bs(n, x, k2, r, q, sigma, tau, underlying_call) - k1
    return optimize.brentq(g, 1e-6, 1e4, xtol=1e-13)


def compound(n, s, k1, k2, r, q, sigma, t1, t2, underlying_call, call, m=None):
    """Geske (1979); Haug (2007) 4.8 (options on options), b = r - q. M is exact unless given."""
    i = critical_price(n, k1, k2, r, q, sigma, t2 - t1, underlying_call)
    b = r - q
    y1 = (math.log(s / i) + (b + sigma * sigma / 2) * t1) / (sigma * math.sqrt(t1))
    y2 = y1 - sigma * math.sqrt(t1)
    z1 = (math.log(s / k2) + (b + sigma * sigma / 2) * t2) / (sigma * math.sqrt(t2))
    z2 = z1 - sigma * math.sqrt(t2)
    rho = math.sqrt(t1 / t2)
    sq = s * math.exp((b - r) * t2)
    kr = k2 * math.exp(-r * t2)
    k1r = k1 * math.exp(-r * t1)
    m = m or m_exact
    if underlying_call and call:
        return sq * m(z1, y1, rho) - kr * m(z2, y2, rho) - k1r * n(y2)
    if underlying_call:
        return kr * m(z2, -y2, -rho) - sq * m(z1, -y1, -rho) + k1r * n(-y2)
    if call:
        return kr * m(-z2, -y2, rho) - sq * m(-z1, -y1, rho) - k1r * n(-y2)
    return sq * m(-z1, y2 + sigma * math.sqrt(t1), -rho) - kr * m(-z2, y2, -rho) + k1r * n(y2)


def lookback(n, s, r, q, sigma, t, s_max, s_min, call):
    """Goldman, Sosin and Gatto (1979) floating strike, running extremes as in Conze and
    Viswanathan (1991); Haug (2007) 4.15.1, b = r - q."""
    b = r - q
    v = sigma * math.sqrt(t)
    if call:
        a1 = (math.log(s / s_min) + (b + sigma * sigma / 2) * t) / v
        a2 = a1 - v
        return (s * math.exp((b - r) * t) * n(a1) - s_min * math.exp(-r * t) * n(a2)
                + s * math.exp(-r * t) * sigma * sigma / (2 * b)
                * ((s / s_min) ** (-2 * b / (sigma * sigma)) * n(-a1 + 2 * b / sigma * math.sqrt(t))
                   - math.exp(b * t) * n(-a1)))
    b1 = (math.log(s / s_max) + (b + sigma * sigma / 2) * t) / v
    b2 = b1 - v
    return (s * math.exp(-r * t) * sigma * sigma / (2 * b)
            * (-(s / s_max) ** (-2 * b / (sigma * sigma)) * n(b1 - 2 * b / sigma * math.sqrt(t))
               + math.exp(b * t) * n(b1))
            + s_max * math.exp(-r * t) * n(-b2) - s * math.exp((b - r) * t) * n(-b1))


ROWS = [
    # (test, quoted value, function of N)
    ("binary cash call", 5.323248, lambda n: binary(n, 100, 100, 0.05, 0, [], 0.2, 1, 10, 9, True)),
    ("binary cash put", 4.189046, lambda n: binary(n, 100, 100, 0.05, 0, [], 0.2, 1, 10, 9, False)),
    ("binary asset call", 63.683057, lambda n: binary(n, 100, 100, 0.05, 0, [], 0.2, 1, 10, 10, True)),
    ("binary asset put", 36.316943, lambda n: binary(n, 100, 100, 0.05, 0, [], 0.2, 1, 10, 10, False)),
    ("binary asset call, dividend", 51.422326,
     lambda n: binary(n, 100, 100, 0.05, 0.03, [(0.5, 2.0)], 0.2, 1, 10, 10, True)),
    ("binary cash call, T = 0", 5.001890, lambda n: binary(n, 100, 100, 0.05, 0, [], 0.2, 0, 10, 9, True)),
    ("chooser S=K=50", 6.107073, lambda n: chooser(n, 50, 50, 0.08, 0, 0.25, 0.5, 0.25)),
    ("chooser t = T/2", 13.344261, lambda n: chooser(n, 100, 100, 0.05, 0.02, 0.2, 1, 0.5)),
    ("chooser t = T", 15.557064, lambda n: chooser(n, 100, 100, 0.05, 0.02, 0.2, 1, 1)),
    ("chooser t = 0.4 (QuantLib row)", 12.784681162, lambda n: chooser(n, 100, 100, 0.05, 0.02, 0.2, 1, 0.4)),
    ("compound I* on call", 96.56237, lambda n: critical_price(n, 5, 100, 0.05, 0, 0.2, 0.5, True)),
    ("compound I* on put", 98.62275, lambda n: critical_price(n, 5, 100, 0.05, 0, 0.2, 0.5, False)),
    ("compound call on call", 6.547489, lambda n: compound(n, 100, 5, 100, 0.05, 0, 0.2, 0.5, 1, True, True,
                               None if n is n_exact else lambda a, b, r: m_drezner(n, a, b, r))),
    ("compound put on call", 0.973462, lambda n: compound(n, 100, 5, 100, 0.05, 0, 0.2, 0.5, 1, True, False,
                               None if n is n_exact else lambda a, b, r: m_drezner(n, a, b, r))),
    ("compound call on put", 2.441039, lambda n: compound(n, 100, 5, 100, 0.05, 0, 0.2, 0.5, 1, False, True,
                               None if n is n_exact else lambda a, b, r: m_drezner(n, a, b, r))),
    ("compound put on put", 1.744070, lambda n: compound(n, 100, 5, 100, 0.05, 0, 0.2, 0.5, 1, False, False,
                               None if n is n_exact else lambda a, b, r: m_drezner(n, a, b, r))),
    ("lookback call, new", 8.037115, lambda n: lookback(n, 50, 0.1, 0, 0.4, 0.25, 50, 50, True)),
    ("lookback put, new", 7.790214, lambda n: lookback(n, 50, 0.1, 0, 0.4, 0.25, 50, 50, False)),
    ("lookback call, r = q", 15.998198, lambda n: lookback(n, 100, 0.05001, 0.05, 0.2, 1, 110, 90, True)),
    ("lookback put, r = q", 18.133988, lambda n: lookback(n, 100, 0.05001, 0.05, 0.2, 1, 110, 90, False)),
    ("lookback call, yield (QuantLib row)", 23.745456938,
     lambda n: lookback(n, 100, 0.05, 0.02, 0.3, 1, 110, 90, True)),
    ("lookback put, yield (QuantLib row)", 25.242941550,
     lambda n: lookback(n, 100, 0.05, 0.02, 0.3, 1, 110, 90, False)),
]

if __name__ == "__main__":
    print(f"{'row':38} {'quoted':>14} {'stored N':>14} {'exact N':>14} {'quoted-stored':>13} {'quoted-exact':>13}")
    for name, quoted, f in ROWS:
        stored, exact = f(n_stored), f(n_exact)
        print(f"{name:38} {quoted:14.9f} {stored:14.9f} {exact:14.9f} {quoted - stored:13.2e} {quoted - exact:13.2e}")
