"""zelt's Black-Scholes implied volatility on exact prices: prices from the exact Black-Scholes
formula at 30 digits (mpmath, Debian's python3-mpmath), inverted by zelt.implied_volatility, and
the volatility error reported by vega band. zelt inverts its own price, whose normal
distribution is the stored approximation (absolute error up to 8.3e-8), so the error here is
mostly the distance between the two prices over the vega, not the solver's.

The rows are those of bench/risk/implied_vol_quantlib.cpp: moneyness from -5 to +5 standard
deviations, maturities a week to ten years, volatilities 5% to 100%, calls and puts.

    /usr/bin/python3 bench/risk/implied_vol_exact.py [options]
"""

import sys

import mpmath as mp
import numpy as np

sys.path.insert(0, __file__.rsplit("/bench/", 1)[0] + "/python")
import zelt  # noqa: E402

N = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
mp.mp.dps = 30
rng = np.random.default_rng(28)
S, R, Q = 100.0, 0.03, 0.01
T = np.exp(np.log(1 / 52) + (np.log(10) - np.log(1 / 52)) * rng.uniform(size=N))
VOL = 0.05 + 0.95 * rng.uniform(size=N)
Z = -5 + 10 * rng.uniform(size=N)
K = S * np.exp((R - Q) * T + Z * VOL * np.sqrt(T))
CALL = rng.uniform(size=N) < 0.5


def exact(k, t, v, call):
    f = mp.mpf(S) * mp.exp(-mp.mpf(Q) * t)
    b = mp.mpf(k) * mp.exp(-mp.mpf(R) * t)
    w = mp.mpf(v) * mp.sqrt(t)
    d1 = mp.log(f / b) / w + w / 2
    d2 = d1 - w
    price = f * mp.ncdf(d1) - b * mp.ncdf(d2) if call else b * mp.ncdf(-d2) - f * mp.ncdf(-d1)
    return float(price), float(f * mp.npdf(d1) * mp.sqrt(t) / 100)  # vega per point


rows = [exact(K[i], T[i], VOL[i], CALL[i]) for i in range(N)]
PRICE = np.array([r[0] for r in rows])
VEGA = np.array([r[1] for r in rows])
out = zelt.implied_volatility("black_scholes", PRICE, spot=S, strike=K, rate=R, maturity=T,
                              dividend_yield=Q, is_call=CALL, full=True, errors="nan")
st, vol = out.status, out.volatility
err = np.abs(vol - VOL)
print(f"{N} exact prices (mpmath, 30 digits); zelt prices per option {out.evaluations.mean():.2f}")
print("| vega per point | rows | answered | flagged | out of range | median abs error | largest abs error |")
print("|---|---|---|---|---|---|---|")
bands = [(1.0, np.inf, "above 1"), (0.1, 1.0, "0.1 to 1"), (0.01, 0.1, "0.01 to 0.1"),
         (1e-3, 0.01, "0.001 to 0.01"), (1e-6, 1e-3, "1e-6 to 0.001"), (0, 1e-6, "below 1e-6")]
for lo, hi, label in bands:
    m = (VEGA > lo) & (VEGA <= hi) if lo > 0 else VEGA <= hi
    a = m & (st == 0)
    med = f"{np.median(err[a]):.1e}" if a.any() else "-"
    top = f"{err[a].max():.1e}" if a.any() else "-"
    print(f"| {label} | {m.sum()} | {a.sum()} | {(m & (st == -207)).sum()} | "
          f"{(m & ((st == -201) | (st == -202))).sum()} | {med} | {top} |")
