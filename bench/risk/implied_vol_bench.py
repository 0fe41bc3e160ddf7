"""Implied volatility of 1,000,000 Black-Scholes prices from numpy, zelt.implied_volatility beside
a vectorised numpy+scipy solver (scipy.optimize.newton over arrays, with the analytic vega as its
derivative, on the numpy formula), in one process.

Per core first: zelt on one thread and scipy (numpy runs on one core) with the process pinned to
the same single core; then zelt on every core the process may use, beside its own one-core time.
Prints zelt's mean prices per option and statuses, the medians and ranges of repeated timings
and the ratios. The machine may be shared: run it pinned and read the ranges.

    taskset -c 1-15 /usr/bin/python3 bench/risk/implied_vol_bench.py [options] [repeats]
"""

import os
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


def run_zelt(threads):
    return zelt.implied_volatility("black_scholes", PRICES, spot=S, strike=K, rate=R, maturity=T,
                                   dividend_yield=Q, is_call=True, full=True, errors="nan", threads=threads)


def timed(fn):
    times = []
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return out, times


def show(label, times):
    per = 1e9 / N
    print(f"{label:<26} median {statistics.median(times):.3f} s, {statistics.median(times) * per:.0f} ns/option "
          f"({min(times):.3f} .. {max(times):.3f} s)")


cores = sorted(os.sched_getaffinity(0))
os.sched_setaffinity(0, {cores[0]})
z1, tz1 = timed(lambda: run_zelt(1))
s, ts = timed(run_scipy)
os.sched_setaffinity(0, set(cores))
zn, tzn = timed(lambda: run_zelt(0))

ok = z1.status == 0
print(f"{N} options, {REPEATS} repeats; one-core runs on cpu {cores[0]}, all-core on {len(cores)} cpus")
print(f"zelt: mean prices per option {z1.evaluations.mean():.2f}; rows answered {ok.mean():.4%}, "
      f"flagged undetermined {(z1.status == -207).mean():.4%}; "
      f"max |vol - true| {np.nanmax(np.abs(z1.volatility[ok] - VOL[ok])):.2e}")
print(f"scipy converged rows {np.isfinite(s).mean():.4%}; max |vol - true| {np.nanmax(np.abs(s - VOL)):.2e}")
show("zelt, 1 thread", tz1)
show("scipy, 1 core", ts)
show(f"zelt, {len(cores)} cores", tzn)
print(f"per-core ratio scipy / zelt (same core, medians): {statistics.median(ts) / statistics.median(tz1):.1f}x")
print(f"all cores: scipy on one / zelt on {len(cores)}: {statistics.median(ts) / statistics.median(tzn):.1f}x; "
      f"zelt's own all-core speed-up {statistics.median(tz1) / statistics.median(tzn):.1f}x")
assert np.array_equal(z1.volatility, zn.volatility, equal_nan=True), "threads changed a result"
