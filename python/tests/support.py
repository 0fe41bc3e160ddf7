"""Shared by the package's tests: the tools' test helpers (tests/tools in the source tree), the
package bound to the build tree's engine, and the C loop over ZQ_BlackScholes that the
benchmark uses, as an independent route to the library's numbers."""

import ctypes
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))

import numpy as np  # noqa: E402

import zelt  # noqa: E402

BASE = dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, volatility=0.2, is_call=True)
CURVE = [(0.25, 0.030), (0.5, 0.032), (1.0, 0.035), (2.0, 0.038), (5.0, 0.042), (10.0, 0.044)]


def require_engine():
    if zelt.engine().dll is None:
        raise unittest.SkipTest(zelt.engine().error)


def built(name, relative):
    path = os.environ.get(name) or os.path.join(SOURCE, "build", relative)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{name} is not set and build/{relative} is not built")
    return path


def c_loop(spot, strike, rate, maturity, volatility, is_call):
    """ZQ_BlackScholes row by row from C over equal-length arrays: a tuple of six result arrays
    and the count of failed rows."""
    lib = ctypes.CDLL(built("ZELT_BENCH_LOOP", "python/libzelt_bench_loop.so"))
    f = lib.zelt_bench_black_scholes_loop
    f.restype = ctypes.c_int64
    f.argtypes = [ctypes.c_int64] + [ctypes.c_void_p] * 12
    columns = [np.ascontiguousarray(a, dtype=np.float64) for a in (spot, strike, rate, maturity, volatility)]
    flags = np.ascontiguousarray(is_call, dtype=np.int32)
    n = len(flags)
    out = [np.full(n, np.nan) for _ in range(6)]
    failed = f(n, *[c.ctypes.data for c in columns], flags.ctypes.data, *[o.ctypes.data for o in out])
    return tuple(out), failed
