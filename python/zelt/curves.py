"""The zero curve bootstrapped from market quotes (libzelt_curves, include/zelt_curves.h).

    >>> import pandas as pd, zelt
    >>> b = zelt.bootstrap(pd.read_csv("examples/quotes.csv"), today="2027-01-05")
    >>> zelt.swap(swap_start=0, swap_maturity=5, fixed_rate=0.0392, principal=1, frequency=2,
    ...           zero_curve=b.curve, today="2027-01-05").value          # a quote reprices
    5.55...e-17

The quotes are a pandas DataFrame or a list of dicts with the quotes file's columns
(docs/curves.md): instrument (deposit, fra, swap, bond, zero), maturity, quote, and as the
instrument needs them frequency, start, coupon and dirty. A missing or empty (NaN, None)
optional cell is 0; maturity and start are years from the valuation date or dates
(datetime.date, 'YYYY-MM-DD': the days from it over 365). Rates are decimals; a bond's quote
is its price per 100 of principal, clean unless dirty is true.
"""

import collections
import ctypes
import datetime
import math
import warnings

import numpy as np

from ._errors import ZeltWarning
from ._functions import ERROR_CAPACITY, _date_code, false_words, true_words
from ._library import MESSAGE_FN, CurvesResult, Options, Quote, loaded_beside_engine

__all__ = ["bootstrap", "Bootstrap"]

COLUMNS = ("instrument", "maturity", "quote", "frequency", "start", "coupon", "dirty")
_REQUIRED = ("instrument", "maturity", "quote")

Bootstrap = collections.namedtuple("Bootstrap", "times rates residuals curve today evaluations")
Bootstrap.__doc__ = """zelt.bootstrap's result: the knots' times (years) and zero rates (continuously
compounded, decimal), one per quote in its order; each quote's repricing error off the finished
curve in the quote's own terms (the rate less the quote for deposit, fra and zero, the swap's
value per unit of principal, the bond's price per 100 less its quote); the curve as (time, rate)
pairs for any function's zero_curve=; the valuation date ('YYYY-MM-DD'); the engine batches run."""


def _curves():
    return loaded_beside_engine("curves")


def _rows(quotes):
    """The quotes as a list of dicts of column to cell."""
    if hasattr(quotes, "to_dict") and hasattr(quotes, "columns"):  # a pandas DataFrame
        return quotes.to_dict("records")
    if isinstance(quotes, dict):
        raise TypeError("zelt.bootstrap: quotes are a DataFrame or a list of dicts, one per quote, not one dict")
    return list(quotes)


def _empty(v):
    return v is None or (isinstance(v, (float, np.floating)) and math.isnan(v)) or (isinstance(v, str) and not v.strip())


def _number(v, where):
    if isinstance(v, (bool, np.bool_)) or not isinstance(v, (int, float, np.integer, np.floating, str)):
        raise TypeError(f"{where}: {v!r} is not a number")
    try:
        return float(v)
    except ValueError:
        raise ValueError(f"{where}: {v!r} is not a number") from None


def _years(v, where, today):
    if isinstance(v, (str, datetime.date, np.datetime64)) and not _is_number_text(v):
        code = _date_code(v, where)
        day = datetime.date(code // 10000, code // 100 % 100, code % 100)
        start = datetime.date(today // 10000, today // 100 % 100, today % 100)
        return (day - start).days / 365.0  # a year of 365 days, as the library counts time
    return _number(v, where)


def _is_number_text(v):
    if not isinstance(v, str):
        return False
    try:
        float(v)
        return True
    except ValueError:
        return False


def _integer(v, where):
    x = _number(v, where)
    if not x.is_integer() or abs(x) > 2**31 - 1:
        raise ValueError(f"{where}: {v!r} is not an integer")
    return int(x)


def _flag(v, where):
    if isinstance(v, str):
        w = v.strip().lower()
        if w in true_words():
            return 1
        if w in false_words():
            return 0
        raise ValueError(f"{where}: {v!r} is not a flag word ({', '.join(sorted(true_words() | false_words()))})")
    x = _number(v, where)
    if x not in (0.0, 1.0):
        raise ValueError(f"{where}: {v!r} is not 0 or 1")
    return int(x)


def _quote(dll, row, i, today):
    """One row into a Quote; TypeError or ValueError naming the row and column."""
    if not hasattr(row, "get"):
        raise TypeError(f"zelt.bootstrap: row {i} is a {type(row).__name__}, not a dict of the quotes file's columns")
    unknown = [k for k in row if k not in COLUMNS]
    if unknown:
        raise ValueError(f"zelt.bootstrap: row {i}: {unknown[0]!r} is not a column of quotes ({', '.join(COLUMNS)})")
    q = Quote()
    for c in COLUMNS:
        v = row.get(c)
        where = f"zelt.bootstrap: row {i}, {c}"
        if _empty(v):
            if c in _REQUIRED:
                raise ValueError(f"{where}: empty")
            continue
        if c == "instrument":
            code = dll.zelt_curves_instrument_code(str(v).strip().encode()) if isinstance(v, str) else 0
            if code == 0:
                words = ", ".join(dll.zelt_curves_instrument_name(k).decode() for k in range(1, 6))
                raise ValueError(f"{where}: {v!r} is not an instrument ({words})")
            q.instrument = code
        elif c in ("maturity", "start"):
            setattr(q, c, _years(v, where, today))
        elif c == "frequency":
            q.frequency = _integer(v, where)
        elif c == "dirty":
            q.dirty = _flag(v, where)
        else:
            setattr(q, c, _number(v, where))
    return q


def bootstrap(quotes, today=None):
    """The zero curve through the quotes, one knot at each quote's last payment (see
    help(zelt.curves) for the columns): Bootstrap(times, rates, residuals, curve, today,
    evaluations). A quote no zero rate can match, quotes out of order, two on one day, a bad
    cell: ValueError naming the row (counted from 0) and, from the library, its instrument,
    quote and the cause (a rate given in percent: "rates are decimals: did you mean 0.039?").
    A rate above 1 that the curve can still match warns (ZeltWarning). today: a
    datetime.date or 'YYYY-MM-DD', by default the local date, read once."""
    dll = _curves()
    code = _date_code(today) if today is not None else _date_code(datetime.date.today())
    rows = _rows(quotes)
    if not rows:
        raise ValueError("zelt.bootstrap: no quotes")
    n = len(rows)
    array = (Quote * n)(*[_quote(dll, r, i, code) for i, r in enumerate(rows)])
    times, rates, residuals = (np.empty(n) for _ in range(3))
    messages = []

    @MESSAGE_FN
    def on_message(context, row, severity, text):
        messages.append(text.decode("utf-8", "replace") if text else "")

    o = Options()
    o.today, o.checks, o.on_message = code, 1, on_message
    result = CurvesResult()
    error = ctypes.create_string_buffer(ERROR_CAPACITY)
    status = dll.zelt_curves_bootstrap(ctypes.addressof(array), n, ctypes.addressof(o), times.ctypes.data,
                                       rates.ctypes.data, residuals.ctypes.data, None, ctypes.addressof(result),
                                       error, ERROR_CAPACITY)
    for m in messages:
        warnings.warn(f"zelt.bootstrap: {m}", ZeltWarning, stacklevel=2)
    if status != 0:
        raise ValueError(f"zelt.bootstrap: {error.value.decode('utf-8', 'replace')}")
    date = f"{code // 10000:04d}-{code // 100 % 100:02d}-{code % 100:02d}"
    return Bootstrap(times, rates, residuals, list(zip(times.tolist(), rates.tolist())), date,
                     int(result.evaluations))
