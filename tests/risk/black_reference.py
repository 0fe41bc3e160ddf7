"""Reference rows for tests/risk/black_inverse_test.cpp: undiscounted Black prices
f N(d1) - k N(d2) (call) and k N(-d2) - f N(-d1) (put) at 50 significant digits with mpmath
(Debian's python3-mpmath), rounded once to double, for f = 100 over strikes, total standard
deviations and both kinds. Prints the C++ table rows.

    /usr/bin/python3 tests/risk/black_reference.py
"""
import mpmath as mp

mp.mp.dps = 50


def black(f, k, s, call):
    f, k, s = mp.mpf(f), mp.mpf(k), mp.mpf(s)
    d1 = mp.log(f / k) / s + s / 2
    d2 = d1 - s
    if call:
        return f * mp.ncdf(d1) - k * mp.ncdf(d2)
    return k * mp.ncdf(-d2) - f * mp.ncdf(-d1)


for k in (20.0, 80.0, 100.0, 125.0, 400.0):
    for s in (0.02, 0.2, 1.0, 3.0):
        for call in (1, 0):
            p = black(100.0, k, s, call)
            vega = mp.mpf(100) * mp.npdf(mp.log(mp.mpf(100) / k) / s + mp.mpf(s) / 2)
            print(f"      {{{k!r}, {s!r}, {call}, {float(p)!r}, {float(vega)!r}}},")
