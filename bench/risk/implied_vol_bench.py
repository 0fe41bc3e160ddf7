"""Implied volatility of 1,000,000 Black-Scholes prices from numpy: zelt.implied_volatility on
all cores beside a vectorised numpy+scipy solver (scipy.optimize.newton over arrays, with the
analytic vega as its derivative, on the numpy formula), in one process. Prints the mean number
of prices per option zelt needed, the medians and ranges of repeated timings, and the ratio.

    /usr/bin/python3 bench/risk/implied_vol_bench.py [options] [repeats]
"""

import statistics
import sys
import time

import numpy as np
from scipy.optimize import newton
from scipy.special import ndtr

sys.path.insert(0, __file__.rsplit("/bench/", 1)[0] + "/python")
import zelt  # noqa: E402

N = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
rng = np.random.default_rng(7)
S, R, Q = 100.0, 0.03, 0.0
K = rng.uniform(70, 150, N)
T = rng.uniform(0.05, 5.0, N)
VOL = rng.uniform(0.08, 0.8, N)


def bs_price(sigma):
    sd = sigma * np.sqrt(T)
    d1 = (np.log(S / K) + (R - Q) * T) / sd + 0.5 * sd
    return S * np.exp(-Q * T) * ndtr(d1) - K * np.exp(-R * T) * ndtr(d1 - sd)


def bs_vega(sigma):
    sd = sigma * np.sqrt(T)
    d1 = (np.log(S / K) + (R - Q) * T) / sd + 0.5 * sd
    return S * np.exp(-Q * T) * np.exp(-0.5 * d1 * d1) / np.sqrt(2 * np.pi) * np.sqrt(T)


PRICES = bs_price(VOL)


def run_scipy():
    return newton(lambda s: bs_price(s) - PRICES, np.full(N, 0.3), fprime=bs_vega, tol=1e-10, maxiter=100)


def run_zelt():
    return zelt.implied_volatility("black_scholes", PRICES, spot=S, strike=K, rate=R, maturity=T,
                                   dividend_yield=Q, is_call=True, full=True, errors="nan")


def timed(fn):
    times = []
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return out, times


z, tz = timed(run_zelt)
s, ts = timed(run_scipy)
ok = z.status == 0
print(f"{N} options, {REPEATS} repeats")
print(f"zelt: mean prices per option {z.evaluations.mean():.2f} (rows solved {ok.mean():.4%}); "
      f"max |vol - true| {np.nanmax(np.abs(z.volatility[ok] - VOL[ok])):.2e}")
print(f"scipy converged rows {np.isfinite(s).mean():.4%}; max |vol - true| {np.nanmax(np.abs(s - VOL)):.2e}")
print(f"zelt  median {statistics.median(tz):.3f} s ({min(tz):.3f} .. {max(tz):.3f})")
print(f"scipy median {statistics.median(ts):.3f} s ({min(ts):.3f} .. {max(ts):.3f})")
print(f"ratio scipy / zelt: median {statistics.median(ts) / statistics.median(tz):.1f}x; target at least 5x")
