"""Implied volatilities, yields, par rates, sensitivities and the Vorlex fit (libzelt_risk), on
the same rows as the pricing functions take.

Each function takes the pricing function, by name ("black_scholes", "black-scholes") or as the
function itself (zelt.black_scholes), then its arguments as keywords, read exactly as the
pricing function reads them: scalars or numpy arrays broadcast together, tables as (x, y)
pairs, `today` as a datetime.date or 'YYYY-MM-DD', `checks`, `threads`, `errors`; bad values
raise TypeError or ValueError naming the argument. `frame` gives the arguments as the columns
of a pandas DataFrame instead.

    >>> import zelt
    >>> zelt.implied_volatility("black_scholes", 10.45, spot=100, strike=100, rate=0.05,
    ...                         maturity=1, is_call=True)
    0.19998...

Units: as the pricing functions, but for rho, which is per basis point here (rho_bp), where
black_scholes(...).rho is per percentage point. vega per volatility point, theta per calendar
day, dv01 and key-rate deltas per basis point. A row that does not solve raises RiskError (a
ZeltError) naming it, or is NaN with errors='nan'.
"""

import collections
import ctypes

import numpy as np

from . import _functions
from ._errors import RiskError, ZeltError
from ._functions import UNSET, ERROR_CAPACITY, prepare
from ._library import WARNING, Fit, loaded_beside_engine

__all__ = ["implied_volatility", "bond_yield", "par_rate", "risk", "calibrate", "RiskError"]

# The risk library's call errors about the request (zelt_risk.h).
_BAD_REQUEST = frozenset((-205, -206))
# The catalog's measure names as fields: rho is per basis point, where black_scholes's rho is
# per percentage point, so its name here says so.
_FIELD = {"rho": "rho_bp"}

# The results as the catalog's measures name them.
ImpliedVolatility = collections.namedtuple(
    "ImpliedVolatility", "volatility status evaluations bracket_low bracket_high price_low price_high")
ImpliedVolatility.__doc__ = """zelt.implied_volatility(..., full=True): the volatility (NaN where a
row did not solve), each row's status (0, or an engine status or a search's -201..-204), the
prices computed for each row, the volatilities its root was searched between and the prices
reachable there."""

Calibration = collections.namedtuple(
    "Calibration", "volatility reversion iterations evaluations solver_status rms_relative_error "
                   "market model residual tree status")
Calibration.__doc__ = """zelt.calibrate: the fitted volatility and reversion, the fit's iterations,
evaluations (engine batches) and solver status (Eigen's LevenbergMarquardtSpace::Status), the
root mean square relative error, and per instrument the market and model prices, their
difference (model - market), the price on the short-rate tree with the fitted parameters, and
each instrument's status."""


def _library():
    return loaded_beside_engine("risk")


def function_info(function):
    """The FunctionInfo of a function given by name (underscores or dashes) or as the package's
    function."""
    from . import FUNCTIONS
    _library()
    if callable(function) and hasattr(function, "info"):
        return function.info
    if not isinstance(function, str):
        raise TypeError(f"the function is a name or a zelt function, not {type(function).__name__} {function!r}")
    f = FUNCTIONS.get(function.replace("-", "_"))
    if f is None:
        raise ValueError(f"unknown function {function!r} (one of {', '.join(sorted(FUNCTIONS))})")
    return f.info


def _measure(name):
    """The catalog's description of a risk measure."""
    from . import CATALOG
    return next(m for m in CATALOG["measures"] if m["name"] == name)


def _solved(caller, info, extra=()):
    """What the measure `caller` sets itself in a row of info's function (the catalog's
    "solves"), with extra; ValueError for a function the measure is not for."""
    m = _measure(caller)
    if info.name not in m["functions"]:
        raise ValueError(f"{caller}: not for {info.name}; for {', '.join(m['functions'])}")
    return (m["solves"][info.name],) + tuple(extra)


_WITHOUT = {}


def _without(info, names):
    key = (info.name, names)
    if key not in _WITHOUT:
        _WITHOUT[key] = info.without(names)
    return _WITHOUT[key]


class _Call:
    """One risk call's rows: the function's arguments less those the call sets itself, checked
    and converted as pricing does; `extra` are per-row inputs of the call itself (a target
    price, quotes), broadcast with them."""

    def __init__(self, caller, full, arguments, frame, omit, today, checks, threads, errors, extra=None,
                 exact=False):
        self.info = info = _without(full, tuple(omit))
        if errors != "raise" and errors != "nan":
            raise ValueError(f"{caller}: errors must be 'raise' or 'nan', not {errors!r}")
        self.errors = errors
        given = {}
        if frame is not None:
            given.update({c: frame[c].to_numpy() for c in frame.columns})
        given.update(arguments)
        known = set(info.by_name) | set(info.table_by_name)
        for k in given:
            if k in omit:
                raise TypeError(f"{caller}: {full.name}'s {k} is what {caller} sets: do not give it")
            if k not in known:
                raise TypeError(f"{caller}: {full.name} takes no argument {k!r}")
        self.given = given
        values = tuple(given.get(a.name, UNSET) for a in info.arguments)
        tables = tuple(given.get(t.name) for t in info.tables)
        self.extra = {}
        for name, v in (extra or {}).items():
            try:
                self.extra[name] = np.asarray(v, dtype=np.float64)
            except (TypeError, ValueError):
                raise TypeError(f"{caller}: {name} must be numbers, not {type(v).__name__} {v!r}") from None
        self.batch = prepare(info, values, tables, today, checks, threads,
                             {k: a.shape for k, a in self.extra.items()}, exact)
        self.shape, self.n = self.batch.shape, self.batch.n
        for name, a in self.extra.items():
            self.extra[name] = np.ascontiguousarray(np.broadcast_to(a, self.shape).reshape(-1))
        self.error = ctypes.create_string_buffer(ERROR_CAPACITY)

    def head(self):
        return self.batch.head(self.info.bname)

    def tail(self):
        return (ctypes.addressof(self.error), ERROR_CAPACITY)

    def check(self, code):
        """Raises for a call error: ValueError for a request the function cannot serve."""
        if code:
            message = self.error.value.decode("utf-8", "replace") or f"call error {code}"
            if code in _BAD_REQUEST:
                raise ValueError(f"{self.info.name}: {message}")
            raise ZeltError(self.info.name, None, message, export=self.info.export)

    def rows(self, statuses):
        """The flat indices of the rows that failed; with errors='raise' the first raises."""
        messages = self.batch.messages
        if any(sev == WARNING for _, sev, _ in messages):
            _functions._warn(self.info, messages, self.shape == ())
        return _functions.failed_rows(self.info, statuses, messages, self.errors, self.shape == ())

    def shaped(self, a, failed=()):
        if len(failed):
            a[failed] = np.nan
        return a[0].item() if self.shape == () else a.reshape(self.shape)


def _doubles(n):
    a = np.full(n, np.nan)
    return a, a.ctypes.data


def _ints(n):
    a = np.zeros(n, dtype=np.int32)
    return a, a.ctypes.data


def implied_volatility(function, price, *, low=0.0, high=0.0, tolerance=0.0, max_evaluations=0, full=False,
                       frame=None, today=None, checks=True, threads=None, errors="raise", exact=False,
                       **arguments):
    """The volatility at which `function` prices each row at `price`: a float, or an array of the
    arguments' broadcast shape. The search runs between low and high (0, 0: 1e-4 and 5, or for
    the short rate's absolute volatility of the vorlex_ and tree_ functions 1e-5 and 0.5) until
    the bracket is narrower than tolerance (0: 1e-10), within max_evaluations prices (0: 100).
    With full=True, an ImpliedVolatility named tuple: the volatility, each row's status, the
    prices computed per row, the bracket its root was searched in and the prices reachable
    there."""
    info = function_info(function)
    call = _Call("implied_volatility", info, arguments, frame, _solved("implied_volatility", info), today, checks,
                 threads, errors, {"price": price}, exact)
    n = call.n
    out = {k: _doubles(n) for k in ("volatility", "price_low", "price_high", "bracket_low", "bracket_high")}
    evaluations, p_evaluations = _ints(n)
    statuses, p_statuses = _ints(n)
    call.check(_library().zelt_risk_implied_volatility(
        *call.head(), call.extra["price"].ctypes.data, float(low), float(high), float(tolerance),
        int(max_evaluations), out["volatility"][1], p_statuses, out["price_low"][1], out["price_high"][1],
        out["bracket_low"][1], out["bracket_high"][1], p_evaluations, *call.tail()))
    failed = call.rows(statuses)
    volatility = call.shaped(out["volatility"][0], failed)
    if not full:
        return volatility
    ranges = ("bracket_low", "bracket_high", "price_low", "price_high")
    return ImpliedVolatility(volatility, call.shaped(statuses), call.shaped(evaluations),
                             *(call.shaped(out[k][0]) for k in ranges))


def bond_yield(function, price, *, frame=None, today=None, checks=True, threads=None, errors="raise", exact=False,
               **arguments):
    """The yield of bond_price (clean) or bond_price2 rows priced at `price`: the rate of a flat,
    continuously compounded zero curve that prices each bond at it, a decimal per year."""
    info = function_info(function)
    call = _Call("bond_yield", info, arguments, frame, _solved("bond_yield", info), today, checks, threads, errors,
                 {"price": price}, exact)
    y, p_y = _doubles(call.n)
    statuses, p_statuses = _ints(call.n)
    b = call.batch
    call.check(_library().zelt_risk_bond_yield(
        call.info.bname, call.n, ctypes.addressof(b.columns), b.ncolumns, ctypes.addressof(b.options),
        call.extra["price"].ctypes.data, p_y, p_statuses, *call.tail()))
    return call.shaped(y, call.rows(statuses))


def par_rate(function, *, frame=None, today=None, checks=True, threads=None, errors="raise", exact=False,
                       **arguments):
    """The par coupon rate of bond_price rows (the coupon at which the clean price is the
    principal) or the par fixed rate of swap rows (at which the swap is worth 0), a decimal
    per year, from the rows' zero curve."""
    info = function_info(function)
    call = _Call("par_rate", info, arguments, frame, _solved("par_rate", info), today, checks, threads, errors,
                 exact=exact)
    r, p_r = _doubles(call.n)
    statuses, p_statuses = _ints(call.n)
    call.check(_library().zelt_risk_par_rate(*call.head(), p_r, p_statuses, *call.tail()))
    return call.shaped(r, call.rows(statuses))


_RESULT_TYPES = {}


def _risk_type(fields):
    if fields not in _RESULT_TYPES:
        t = collections.namedtuple("Risk", fields)
        t.__doc__ = f"zelt.risk's measures: {', '.join(fields)} (see help(zelt.risk) for their units)."
        _RESULT_TYPES[fields] = t
    return _RESULT_TYPES[fields]


def _greeks():
    """The catalog's bumped measures in the library's order: [(field name, functions)]."""
    from . import CATALOG
    greeks = sorted((m["greek"], m["name"], m["functions"]) for m in CATALOG["measures"] if "greek" in m)
    return [(_FIELD.get(name, name), functions) for _, name, functions in greeks]


def risk(function, *, measures=None, key_rates=False, frame=None, today=None, checks=True, threads=None,
         errors="raise", exact=False, **arguments):
    """Sensitivities by central bump and reprice, as a Risk named tuple of the measures (every
    one the function has, unless `measures` names some; a DataFrame on the frame's index when
    `frame` is given):

        price     the function's first result, unbumped
        delta     per unit of spot; gamma per unit of spot squared
        vega      per volatility point (0.01 of volatility)
        rho_bp    per basis point of the rate (black_scholes(...).rho is per percentage point)
        theta     the value one calendar day later less today's, the contract's dates fixed
        dv01      per basis point: the value's fall when every zero rate rises by 0.0001

    key_rates=True adds key_rates, the DV01 split by zero-curve point (per basis point, the
    points on the last axis in the curve's order; they sum to dv01); in a DataFrame, one
    column key_rate_<years> per point."""
    info = function_info(function)
    call = _Call("risk", info, arguments, frame, (), today, checks, threads, errors, exact=exact)
    lib = _library()
    greeks = _greeks()
    known = [m for m, _ in greeks]
    curve = call.info.table_by_name.get("zero_curve")
    has_curve = curve is not None and call.batch.tables[curve.index].points > 0
    if measures is None:
        wanted = [m for m, functions in greeks if info.name in functions and (m != "dv01" or has_curve)]
    else:
        wanted = list(measures) if not isinstance(measures, str) else [measures]
        for m in wanted:
            if m not in known:
                hint = " (rho_bp: per basis point)" if m == "rho" else ""
                raise ValueError(f"risk: unknown measure {m!r}{hint}; the measures: {', '.join(known)}")
    outputs = (ctypes.c_void_p * len(known))()
    arrays = {}
    for m in wanted:
        arrays[m], outputs[known.index(m)] = _doubles(call.n)
    statuses, p_statuses = _ints(call.n)
    call.check(lib.zelt_risk_greeks(*call.head(), ctypes.addressof(outputs), p_statuses, *call.tail()))
    failed = call.rows(statuses)
    result = {m: call.shaped(a, failed) for m, a in arrays.items()}
    years = None
    if key_rates:
        if not has_curve or call.batch.tables[curve.index].row_offsets:
            raise ValueError(f"risk: key_rates need one zero_curve shared by every row of {info.name}")
        points = int(call.batch.tables[curve.index].points)
        years = np.asarray(call.given["zero_curve"], dtype=float).reshape(-1, 2)[:, 0]
        deltas, p_deltas = _doubles(call.n * points)
        call.batch.messages.clear()
        call.check(lib.zelt_risk_key_rate_deltas(*call.head(), p_deltas, p_statuses, *call.tail()))
        failed = call.rows(statuses)
        deltas = deltas.reshape(call.n, points)
        if len(failed):
            deltas[failed] = np.nan
        result["key_rates"] = deltas[0].copy() if call.shape == () else deltas.reshape(call.shape + (points,))
    if frame is not None:
        import pandas as pd
        columns = {m: np.atleast_1d(v) for m, v in result.items() if m != "key_rates"}
        if years is not None:
            columns.update({f"key_rate_{x:g}": result["key_rates"][:, k] for k, x in enumerate(years)})
        return pd.DataFrame(columns, index=frame.index)
    return _risk_type(tuple(result))(**result)


def calibrate(function, quotes, *, quote="price", fit_reversion=True, volatility=0.01, reversion=0.1, steps=0,
              frame=None, today=None, checks=True, threads=None, errors="raise", exact=False,
                       **arguments):
    """Fits the Vorlex volatility (and, with fit_reversion, the reversion) of a strip of
    vorlex_cap or vorlex_swap_option rows, one instrument each, to their quotes: prices, or
    Black volatilities with quote="black_vol". volatility and reversion are the start values
    (the reversion stays fixed without fit_reversion); steps is the short-rate tree's for the
    tree prices (0: the library's). Returns a Calibration named tuple."""
    kinds = {"price": 0, "black_vol": 1}
    if quote not in kinds:
        raise ValueError(f"calibrate: quote must be 'price' or 'black_vol', not {quote!r}")
    info = function_info(function)
    call = _Call("calibrate", info, arguments, frame, _solved("calibrate", info, ("reversion",)), today, checks,
                 threads, errors, {"quotes": quotes}, exact)
    if len(call.shape) != 1:
        raise ValueError(f"calibrate: the instruments are one row each, a strip: not of shape {call.shape}")
    fit = Fit()
    market, p_market = _doubles(call.n)
    model, p_model = _doubles(call.n)
    tree, p_tree = _doubles(call.n)
    statuses, p_statuses = _ints(call.n)
    call.check(_library().zelt_risk_calibrate(
        *call.head(), call.extra["quotes"].ctypes.data, kinds[quote], float(volatility), float(reversion),
        int(bool(fit_reversion)), int(steps), ctypes.byref(fit), p_market, p_model, p_tree, p_statuses,
        *call.tail()))
    call.rows(statuses)
    return Calibration(fit.volatility, fit.reversion, fit.iterations, fit.evaluations, fit.solver_status,
                       fit.rms_relative_error, market, model, model - market, tree, statuses)
