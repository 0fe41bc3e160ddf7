"""Implied volatilities, yields, par rates, sensitivities and the Vorlex fit: libzelt_risk.

Every function takes the pricing function's catalog name ("black_scholes", "vorlex_cap", ...)
and its arguments as keywords, each a scalar or a numpy array (broadcast together, one row
per element) or the columns of a pandas DataFrame given as `frame`; tables (zero_curve,
dividends) as sequences of (x, y) pairs or two-column arrays, shared by every row.

    >>> import zelt
    >>> zelt.implied_volatility("black_scholes", price=10.45, spot=100, strike=100, rate=0.05,
    ...                         maturity=1, is_call=True)
    0.19998...

Units: as the pricing functions, with vega per volatility point, rho and DV01 per basis point,
theta per calendar day. The library is the file named by ZELT_RISK_LIBRARY, else
libzelt_risk.so in a source checkout's build/risk/, or installed where the loader finds it.
"""

import ctypes
import json
import os

try:
    import numpy as np
except ImportError:  # the pricing functions work without numpy; these need it
    np = None

__all__ = ["implied_volatility", "bond_yield", "par_rate", "risk", "calibrate", "RiskError"]

_MEASURES = ["price", "delta", "gamma", "vega", "rho", "theta", "dv01"]
_RANGE_STATUS = {-201: "below the attainable range", -202: "above the attainable range",
                 -203: "not converged", -204: "did not price"}


class RiskError(Exception):
    """A call the library refused, or rows that did not solve (their messages in .messages)."""

    def __init__(self, message, messages=()):
        super().__init__(message)
        self.messages = list(messages)


class _Column(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("values", ctypes.POINTER(ctypes.c_double)),
                ("ints", ctypes.POINTER(ctypes.c_int32)), ("count", ctypes.c_int64)]


class _Table(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("xy", ctypes.POINTER(ctypes.c_double)),
                ("points", ctypes.c_int64), ("row_offsets", ctypes.POINTER(ctypes.c_int64))]


_MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_char_p)


class _Options(ctypes.Structure):
    _fields_ = [("today", ctypes.c_int32), ("today_per_row", ctypes.POINTER(ctypes.c_int32)),
                ("threads", ctypes.c_int32), ("checks", ctypes.c_int32),
                ("on_message", _MESSAGE_FN), ("message_context", ctypes.c_void_p),
                ("exact", ctypes.c_int32)]


class _Fit(ctypes.Structure):
    _fields_ = [("volatility", ctypes.c_double), ("reversion", ctypes.c_double),
                ("iterations", ctypes.c_int32), ("evaluations", ctypes.c_int32),
                ("solver_status", ctypes.c_int32), ("rms_relative_error", ctypes.c_double)]


def _load():
    named = os.environ.get("ZELT_RISK_LIBRARY")
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [named] if named else [
        os.path.join(here, "libzelt_risk.so"),
        os.path.join(os.path.dirname(os.path.dirname(here)), "build", "risk", "libzelt_risk.so"),
        "libzelt_risk.so.0"]
    errors = []
    for path in candidates:
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            errors.append(str(e))
    raise RiskError("cannot load libzelt_risk (set ZELT_RISK_LIBRARY): " + "; ".join(errors))


_lib = None
_catalog = None


def _library():
    global _lib, _catalog
    if np is None:
        raise RiskError("zelt's risk functions need numpy")
    if _lib is None:
        lib = _load()
        lib.zelt_engine_catalog_json.restype = ctypes.c_char_p
        _catalog = {f["name"]: f for f in json.loads(lib.zelt_engine_catalog_json())["functions"]}
        _lib = lib
    return _lib


class _Call:
    """The engine columns, tables and options of one call, kept alive for its duration."""

    def __init__(self, function, frame, arguments, today, threads, skip=()):
        _library()
        if function not in _catalog:
            raise RiskError(f"unknown function {function!r}")
        entry = _catalog[function]
        kinds = {a["name"]: a for a in entry["arguments"]}
        tables = {t["name"] for t in entry["tables"]}
        given = {}
        if frame is not None:
            given.update({c: frame[c].to_numpy() for c in frame.columns})
        given.update(arguments)
        self.keep, columns, table_list = [], [], []
        scalars = {k: v for k, v in given.items() if k not in tables and k not in skip}
        for k in scalars:
            if k not in kinds:
                raise RiskError(f"{function} takes no argument {k!r}")
        arrays = [np.asarray(v) for v in scalars.values()]
        shape = np.broadcast_shapes(*[a.shape for a in arrays]) if arrays else ()
        self.shape = shape
        self.n = int(np.prod(shape)) if shape else 1
        for (k, v) in scalars.items():
            a = kinds[k]
            name = k.encode()
            self.keep.append(name)
            if a["kind"] == "number":
                arr = np.ascontiguousarray(np.broadcast_to(np.asarray(v, dtype=float), shape).ravel())
                self.keep.append(arr)
                columns.append(_Column(name, arr.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), None, arr.size))
            else:
                raw = np.asarray(v)
                if raw.dtype.kind in "US":
                    words = {c["word"]: c["code"] for c in a.get("choices", [])}
                    if a["kind"] == "flag":
                        words = {a.get("on"): 1, a.get("off"): 0}
                    raw = np.vectorize(lambda w: words[w] if w in words else int(w))(raw)
                arr = np.ascontiguousarray(np.broadcast_to(raw.astype(np.int32), shape).ravel())
                self.keep.append(arr)
                columns.append(_Column(name, None, arr.ctypes.data_as(ctypes.POINTER(ctypes.c_int32)), arr.size))
        for k, v in given.items():
            if k not in tables:
                continue
            xy = np.ascontiguousarray(np.asarray(v, dtype=float).reshape(-1, 2))
            name = k.encode()
            self.keep += [name, xy]
            table_list.append(_Table(name, xy.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), xy.shape[0], None))
        self.columns = (_Column * max(len(columns), 1))(*columns)
        self.ncolumns = len(columns)
        self.tables = (_Table * max(len(table_list), 1))(*table_list)
        self.ntables = len(table_list)
        self.messages = []

        def on_message(_ctx, row, severity, text):
            self.messages.append((int(row), int(severity), text.decode()))

        self._callback = _MESSAGE_FN(on_message)
        self.options = _Options(int(today or 0), None, int(threads), 1, self._callback, None)
        self.error = ctypes.create_string_buffer(512)
        self.function = function.encode()

    def check(self, rc):
        if rc != 0:
            raise RiskError(f"{self.function.decode()}: {self.error.value.decode()} (status {rc})")

    def shaped(self, a):
        return a.reshape(self.shape) if self.shape else a[0]


def _doubles(n):
    a = np.empty(n)
    return a, a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _ints(n):
    a = np.zeros(n, dtype=np.int32)
    return a, a.ctypes.data_as(ctypes.POINTER(ctypes.c_int32))


def _finish(call, values, statuses, errors):
    bad = statuses != 0
    if bad.any() and errors == "raise":
        first = [m for m in call.messages if m[1] == 2][:5]
        text = "; ".join(f"row {r}: {t}" for r, _, t in first) or f"status {int(statuses[bad][0])}"
        raise RiskError(f"{int(bad.sum())} row(s) did not solve: {text}", call.messages)
    return call.shaped(values)


def implied_volatility(function, price, *, frame=None, low=0.0, high=0.0, tolerance=0.0,
                       max_evaluations=0, today=None, threads=0, errors="raise", full=False, **arguments):
    """The volatility at which `function` prices each row at `price` (NaN where it cannot;
    errors="raise" raises RiskError naming the rows and the attainable range). With full=True,
    a dict of arrays: volatility, status, evaluations (prices computed per row), bracket_low,
    bracket_high (the volatilities the root lies between), price_low, price_high (the prices
    reachable in the bracket)."""
    lib = _library()
    call = _Call(function, frame, dict(arguments, _price=price), today, threads, skip=("_price",))
    target = np.ascontiguousarray(np.broadcast_to(np.asarray(price, dtype=float), call.shape).ravel())
    vol, pvol = _doubles(call.n)
    st, pst = _ints(call.n)
    extra = {k: _doubles(call.n) for k in ("price_low", "price_high", "bracket_low", "bracket_high")}
    evals, pevals = _ints(call.n)
    d = ctypes.POINTER(ctypes.c_double)
    lib.zelt_risk_implied_volatility.argtypes = [
        ctypes.c_char_p, ctypes.c_int64, ctypes.POINTER(_Column), ctypes.c_int32, ctypes.POINTER(_Table),
        ctypes.c_int32, ctypes.POINTER(_Options), d, ctypes.c_double, ctypes.c_double, ctypes.c_double,
        ctypes.c_int32, d, ctypes.POINTER(ctypes.c_int32), d, d, d, d, ctypes.POINTER(ctypes.c_int32),
        ctypes.c_char_p, ctypes.c_size_t]
    call.check(lib.zelt_risk_implied_volatility(
        call.function, call.n, call.columns, call.ncolumns, call.tables, call.ntables, ctypes.byref(call.options),
        target.ctypes.data_as(d), low, high, tolerance, max_evaluations, pvol, pst, extra["price_low"][1],
        extra["price_high"][1], extra["bracket_low"][1], extra["bracket_high"][1], pevals, call.error, 512))
    if full:
        out = {"volatility": vol, "status": st, "evaluations": evals}
        out.update({k: v[0] for k, v in extra.items()})
        return {k: call.shaped(v) for k, v in out.items()}
    return _finish(call, vol, st, errors)


def bond_yield(function, price, *, frame=None, today=None, threads=0, errors="raise", **arguments):
    """The flat continuously compounded yield at which bond_price / bond_price2 prices each row
    at `price`."""
    lib = _library()
    call = _Call(function, frame, dict(arguments, _price=price), today, threads, skip=("_price",))
    target = np.ascontiguousarray(np.broadcast_to(np.asarray(price, dtype=float), call.shape).ravel())
    y, py = _doubles(call.n)
    st, pst = _ints(call.n)
    call.check(lib.zelt_risk_bond_yield(call.function, ctypes.c_int64(call.n), call.columns, call.ncolumns,
                                        ctypes.byref(call.options),
                                        target.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), py, pst,
                                        call.error, ctypes.c_size_t(512)))
    return _finish(call, y, st, errors)


def par_rate(function, *, frame=None, today=None, threads=0, errors="raise", **arguments):
    """The par coupon of bond_price / bond_price2 rows, or the par fixed rate of swap rows."""
    lib = _library()
    call = _Call(function, frame, arguments, today, threads)
    r, pr = _doubles(call.n)
    st, pst = _ints(call.n)
    call.check(lib.zelt_risk_par_rate(call.function, ctypes.c_int64(call.n), call.columns, call.ncolumns,
                                      call.tables, call.ntables, ctypes.byref(call.options), pr, pst, call.error,
                                      ctypes.c_size_t(512)))
    return _finish(call, r, st, errors)


def risk(function, *, frame=None, measures=None, key_rates=False, today=None, threads=0, **arguments):
    """Bumped sensitivities: a dict of measure -> array (a DataFrame when `frame` is given), with
    every measure the function has unless `measures` names some; key_rates=True adds
    "key_rate_<years>" for each point of the zero curve."""
    lib = _library()
    call = _Call(function, frame, arguments, today, threads)
    wanted = measures or [m for k, m in enumerate(_MEASURES)
                          if lib.zelt_risk_measure_applies(call.function, k) == 1
                          and (m != "dv01" or "zero_curve" in arguments)]
    outputs = (ctypes.POINTER(ctypes.c_double) * len(_MEASURES))()
    arrays = {}
    for m in wanted:
        if m not in _MEASURES:
            raise RiskError(f"unknown measure {m!r} (one of {', '.join(_MEASURES)})")
        arrays[m], outputs[_MEASURES.index(m)] = _doubles(call.n)
    st, pst = _ints(call.n)
    call.check(lib.zelt_risk_greeks(call.function, ctypes.c_int64(call.n), call.columns, call.ncolumns, call.tables,
                                    call.ntables, ctypes.byref(call.options), outputs, pst, call.error,
                                    ctypes.c_size_t(512)))
    result = {m: call.shaped(a) for m, a in arrays.items()}
    if key_rates:
        curve = np.asarray(arguments["zero_curve"], dtype=float).reshape(-1, 2)
        krd, pk = _doubles(call.n * curve.shape[0])
        st2, pst2 = _ints(call.n)
        call.check(lib.zelt_risk_key_rate_deltas(call.function, ctypes.c_int64(call.n), call.columns,
                                                 call.ncolumns, call.tables, call.ntables,
                                                 ctypes.byref(call.options), pk, pst2, call.error,
                                                 ctypes.c_size_t(512)))
        krd = krd.reshape(call.n, curve.shape[0])
        for k, years in enumerate(curve[:, 0]):
            result[f"key_rate_{years:g}"] = call.shaped(np.ascontiguousarray(krd[:, k]))
    if frame is not None:
        import pandas as pd
        return pd.DataFrame({k: np.atleast_1d(v) for k, v in result.items()}, index=frame.index)
    return result


def calibrate(function, quotes, *, quote="price", frame=None, fit_reversion=True, volatility=0.01,
              reversion=0.1, steps=0, today=None, threads=0, **arguments):
    """Fits the Vorlex volatility (and reversion) of vorlex_cap / vorlex_swap_option rows to
    their quotes (prices, or quote="black_vol"). Returns a dict: volatility, reversion,
    iterations, evaluations, rms_relative_error, and per instrument market, model, residual,
    tree (the fitted parameters on the short-rate tree)."""
    lib = _library()
    call = _Call(function, frame, arguments, today, threads)
    q = np.ascontiguousarray(np.broadcast_to(np.asarray(quotes, dtype=float), (call.n,)))
    fit = _Fit()
    market, pm = _doubles(call.n)
    model, pmo = _doubles(call.n)
    tree, pt = _doubles(call.n)
    st, pst = _ints(call.n)
    kinds = {"price": 0, "black_vol": 1}
    if quote not in kinds:
        raise RiskError("quote must be 'price' or 'black_vol'")
    lib.zelt_risk_calibrate.argtypes = [
        ctypes.c_char_p, ctypes.c_int64, ctypes.POINTER(_Column), ctypes.c_int32, ctypes.POINTER(_Table),
        ctypes.c_int32, ctypes.POINTER(_Options), ctypes.POINTER(ctypes.c_double), ctypes.c_int32,
        ctypes.c_double, ctypes.c_double, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(_Fit),
        ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double),
        ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p, ctypes.c_size_t]
    call.check(lib.zelt_risk_calibrate(call.function, call.n, call.columns, call.ncolumns, call.tables,
                                       call.ntables, ctypes.byref(call.options),
                                       q.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), kinds[quote],
                                       volatility, reversion, int(bool(fit_reversion)), steps, ctypes.byref(fit),
                                       pm, pmo, pt, pst, call.error, 512))
    return {"volatility": fit.volatility, "reversion": fit.reversion, "iterations": fit.iterations,
            "evaluations": fit.evaluations, "rms_relative_error": fit.rms_relative_error,
            "market": market, "model": model, "residual": model - market, "tree": tree}
