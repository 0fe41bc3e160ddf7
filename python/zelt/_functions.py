"""One Python function per catalog function of the engine (zelt_engine_catalog_json): keyword
arguments named as the catalog's, scalars or numpy arrays broadcast together as numpy does,
priced in one engine call (the GIL is released during it), results as named tuples.

A scalar call reuses ctypes buffers made once per thread and function, so it does no
allocation beyond its result tuple and shares nothing with calls on other threads."""

import collections
import ctypes
import datetime
import functools
import math
import numbers
import struct
import threading
import warnings
import weakref

import numpy as np

from ._errors import SEARCH_STATUSES, RefusedError, RiskError, ZeltError, ZeltWarning, status_message
from ._library import REFUSED, WARNING, Column, Grid, MESSAGE_FN, Options, Table

NUMBER, INTEGER, FLAG, CHOICE = "number", "integer", "flag", "choice"
INT32_MIN, INT32_MAX = -2 ** 31, 2 ** 31 - 1
ERROR_CAPACITY = 1024


class _Unset:
    def __repr__(self):
        return "<default>"


UNSET = _Unset()


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


# ---- Dates ----------------------------------------------------------------------------------

def _date_code(value, what="today"):
    """yyyymmdd of a datetime.date or 'YYYY-MM-DD'."""
    if isinstance(value, datetime.datetime):
        value = value.date()
    if isinstance(value, datetime.date):
        return value.year * 10000 + value.month * 100 + value.day
    if isinstance(value, np.datetime64):
        return _date_code(value.astype("datetime64[D]").item(), what)
    if isinstance(value, str):
        try:
            if len(value) != 10:
                raise ValueError
            return _date_code(datetime.date.fromisoformat(value), what)
        except ValueError:
            raise ValueError(f"{what} must be a calendar date as YYYY-MM-DD, not {value!r}") from None
    raise TypeError(f"{what} must be a datetime.date or a 'YYYY-MM-DD' string, not {type(value).__name__}")


def today_codes(today):
    """(call date, per-row date array or None) for the engine; 0 is today's local date."""
    if today is None:
        return 0, None
    if isinstance(today, (str, datetime.date, np.datetime64)):
        return _date_code(today), None
    if hasattr(today, "__len__") or isinstance(today, np.ndarray):
        a = np.asarray(today)
        if a.dtype.kind == "M":
            days = a.astype("datetime64[D]")
            codes = np.array([_date_code(d) if not np.isnat(d) else 0 for d in days.ravel()], dtype=np.int32)
        else:
            codes = np.array([0 if d is None or (isinstance(d, float) and math.isnan(d)) else _date_code(d)
                              for d in a.ravel()], dtype=np.int32)
        return 0, codes.reshape(a.shape)
    return _date_code(today), None


# ---- Cell words ---------------------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def _cell_words():
    from . import CATALOG
    cell = CATALOG["cell"]
    return frozenset(w.lower() for w in cell["true"]), frozenset(w.lower() for w in cell["false"])


def true_words():
    """The words a flag's text cell reads as true (the engine catalog's "cell"), lower-case: a
    cell matches one once its blanks are trimmed and its case dropped, as every face reads it."""
    return _cell_words()[0]


def false_words():
    """The words a flag's text cell reads as false; see true_words."""
    return _cell_words()[1]


# ---- Argument conversion ----------------------------------------------------------------------

class Argument:
    """A scalar argument as the catalog describes it."""

    def __init__(self, entry, index):
        self.name = entry["name"]
        self.bname = self.name.encode()
        self.kind = entry["kind"]
        self.index = index
        self.help = entry.get("help", "")
        self.unit = entry.get("unit", "")
        self.on_help, self.off_help = entry.get("on_help", ""), entry.get("off_help", "")
        self.entry_on, self.entry_off = entry.get("on", ""), entry.get("off", "")
        d = entry.get("default")
        self.required = d is None
        self.default_from = self.table_given = None
        self.default = None
        if isinstance(d, dict):
            self.default_from = d.get("argument")
            self.table_given = d.get("table_given")
        elif d is not None:
            self.default = bool(d) if self.kind == FLAG else (int(d) if self.kind in (INTEGER, CHOICE) else float(d))
        self.choices = {c["word"]: int(c["code"]) for c in entry.get("choices", [])}
        self.codes = frozenset(self.choices.values())
        self.is_int = self.kind != NUMBER

    def python_default(self):
        """The default shown in the signature."""
        if self.required:
            return UNSET
        if self.default is None:
            return None
        if self.kind == CHOICE:
            words = [w for w, c in self.choices.items() if c == self.default]
            return words[0] if words else self.default
        return self.default

    def fail(self, function, message, error=TypeError):
        raise error(f"{function}: {self.name} {message}")

    def scalar(self, function, v):
        """The value a scalar v gives the engine (float or int), or raises."""
        kind = self.kind
        if isinstance(v, (bool, np.bool_)):
            if kind == FLAG:
                return int(v)
            self.fail(function, f"must be {'a number' if kind == NUMBER else 'an integer'}, not bool {v!r}")
        if kind == NUMBER:
            if isinstance(v, numbers.Real):
                return float(v)
            self.fail(function, f"must be a number, not {type(v).__name__} {v!r}")
        if kind == CHOICE and isinstance(v, str):
            if v in self.choices:
                return self.choices[v]
            words = ", ".join(f"{w!r} ({c})" for w, c in self.choices.items())
            self.fail(function, f"must be one of {words}, not {v!r}", ValueError)
        if not isinstance(v, numbers.Integral):
            wanted = {INTEGER: "an integer", FLAG: "a bool", CHOICE: "one of " + ", ".join(map(repr, self.choices))}
            self.fail(function, f"must be {wanted[kind]}, not {type(v).__name__} {v!r}")
        v = int(v)
        if kind == FLAG and v not in (0, 1):
            self.fail(function, f"must be a bool (or 0 or 1), not {v}", ValueError)
        if kind == CHOICE and v not in self.codes:
            words = ", ".join(f"{w!r} ({c})" for w, c in self.choices.items())
            self.fail(function, f"must be one of {words}, not {v}", ValueError)
        if not INT32_MIN <= v <= INT32_MAX:
            self.fail(function, f"must fit in a 32-bit integer, not {v}", ValueError)
        return v

    def array(self, function, v):
        """A numpy array of the engine's type (float64 or int32) from an array-like v."""
        try:
            # Words and codes may be mixed in a list of choices: keep each element as given.
            a = np.asarray(v, dtype=object) if self.kind == CHOICE and not isinstance(v, np.ndarray) else np.asarray(v)
            if a.dtype == object and self.kind == CHOICE:
                a = np.asarray(a.tolist(), dtype=object)
        except Exception as e:  # ragged nesting and the like
            self.fail(function, f"cannot be read as an array: {e}")
        kind, dk = self.kind, a.dtype.kind
        if kind == CHOICE and dk in "UO":
            try:
                codes = np.array([self.scalar(function, x) for x in a.ravel()], dtype=np.int32)
            except (TypeError, ValueError) as e:
                raise type(e)(f"{e} (in an array)") from None
            return codes.reshape(a.shape)
        if dk == "O":
            try:
                values = [self.scalar(function, x) for x in a.ravel()]
            except (TypeError, ValueError) as e:
                raise type(e)(f"{e} (in an array)") from None
            return np.array(values, dtype=np.int32 if self.is_int else np.float64).reshape(a.shape)
        if dk == "b":
            if kind == FLAG:
                return a.astype(np.int32)
            self.fail(function, f"must be {'numbers' if kind == NUMBER else 'integers'}, not an array of bools")
        if kind == NUMBER:
            if dk in "fiu":
                return np.ascontiguousarray(a, dtype=np.float64)
            self.fail(function, f"must be numbers, not an array of {a.dtype}")
        if dk not in "iu":
            wanted = {INTEGER: "integers", FLAG: "bools", CHOICE: "choice codes or words"}[kind]
            self.fail(function, f"must be {wanted}, not an array of {a.dtype}")
        if a.size:
            lo, hi = int(a.min()), int(a.max())
            if kind == FLAG and (lo < 0 or hi > 1):
                self.fail(function, f"must be bools (or 0 and 1), not values from {lo} to {hi}", ValueError)
            if kind == CHOICE:
                bad = sorted(set(np.unique(a).tolist()) - self.codes)
                if bad:
                    self.fail(function, f"must be one of {sorted(self.codes)}, not {bad[0]}", ValueError)
            if lo < INT32_MIN or hi > INT32_MAX:
                self.fail(function, f"must fit in a 32-bit integer, not {hi if hi > INT32_MAX else lo}", ValueError)
        return np.ascontiguousarray(a, dtype=np.int32)


def _is_array(v):
    return isinstance(v, (np.ndarray, list, tuple, range)) or (
        hasattr(v, "__array__") and not isinstance(v, (numbers.Number, str, np.generic)))


class TableArgument:
    def __init__(self, entry, index):
        self.name = entry["name"]
        self.bname = self.name.encode()
        self.index = index
        self.required = bool(entry.get("required", False))
        self.help = entry.get("help", "")
        self.x, self.y = entry.get("x", "x"), entry.get("y", "y")

    def points(self, function, v):
        """(k, 2) float64 points of one table."""
        if isinstance(v, np.ndarray) and v.dtype == np.float64 and v.ndim == 2 and v.shape[1] == 2:
            return np.ascontiguousarray(v)
        try:
            rows = list(v)
        except TypeError:
            raise TypeError(f"{function}: {self.name} must be (x, y) pairs or a two-column array, "
                            f"not {type(v).__name__}") from None
        if not rows:
            return np.zeros((0, 2))
        out = np.empty((len(rows), 2))
        for i, p in enumerate(rows):
            try:
                x, y = p
                if isinstance(x, (bool, np.bool_)) or isinstance(y, (bool, np.bool_)):
                    raise TypeError
                out[i, 0], out[i, 1] = float(x), float(y)
            except (TypeError, ValueError):
                raise TypeError(f"{function}: {self.name}: row {i} is not a pair of numbers: {p!r}") from None
        return out

    def per_row(self, v):
        """Whether v holds one table per row rather than one table."""
        if isinstance(v, np.ndarray):
            return v.ndim == 3 or (v.ndim == 1 and v.dtype == object)
        if hasattr(v, "iloc"):  # a pandas Series: one table per row
            return True
        if isinstance(v, (list, tuple)) and v:
            first = next((r for r in v if r is not None), None)
            if first is None:
                return True
            if isinstance(first, np.ndarray):
                return first.ndim == 2
            if isinstance(first, (list, tuple)) and first:
                return _is_array(first[0])
        return False


# ---- Per-thread buffers -------------------------------------------------------------------------

_THREAD = threading.local()


@MESSAGE_FN
def _on_message(context, row, severity, text):
    messages = ctypes.cast(context, ctypes.POINTER(ctypes.py_object)).contents.value
    messages.append((row, severity, text.decode("utf-8", "replace") if text else ""))


_NO_MESSAGES = MESSAGE_FN()


class Buffers:
    """The ctypes structures of one function's calls on one thread."""

    def __init__(self, info):
        k = len(info.arguments)
        self.dvals = (ctypes.c_double * max(k, 1))()
        self.ivals = (ctypes.c_int32 * max(k, 1))()
        self.columns = (Column * max(k, 1))()
        dbase, ibase = ctypes.addressof(self.dvals), ctypes.addressof(self.ivals)
        for a in info.arguments:
            c = self.columns[a.index]
            c.name = a.bname
            c.count = 1
            if a.is_int:
                c.ints = ibase + 4 * a.index
            else:
                c.values = dbase + 8 * a.index
        self.tables = (Table * max(len(info.tables), 1))()
        self.tables_set = False  # whether a table holds points
        for t in info.tables:
            self.tables[t.index].name = t.bname
        r = len(info.results)
        self.results = (ctypes.c_double * max(r, 1))()
        self.result_ptrs = (ctypes.c_void_p * max(r, 1))(
            *[ctypes.addressof(self.results) + 8 * i for i in range(r)])
        self.unpack_results = struct.Struct(f"={r}d").unpack_from
        self.status = ctypes.c_int32()
        self.error = ctypes.create_string_buffer(ERROR_CAPACITY)
        self.messages = []
        self.holder = ctypes.py_object(self.messages)
        self.options = Options(0, None, 1, 1, _NO_MESSAGES, ctypes.addressof(self.holder))
        self.threads = 0  # what the caller asked for: 0, all cores
        self.state = None  # None: the options hold the defaults
        self.name = info.bname
        self.a_columns = ctypes.addressof(self.columns)
        self.a_tables = ctypes.addressof(self.tables)
        self.a_options = ctypes.addressof(self.options)
        self.a_results = ctypes.addressof(self.result_ptrs)
        self.a_status = ctypes.addressof(self.status)
        self.a_error = ctypes.addressof(self.error)
        # A one-row call passes the same addresses every time: only the buffers change.
        self.call_one = functools.partial(info.engine.price_held, self.name, 1, self.a_columns, info.nscalars,
                                          self.a_tables, info.ntables, self.a_options, self.a_results,
                                          info.nresults, self.a_status, self.a_error, ERROR_CAPACITY)


def buffers(info):
    try:
        return _THREAD.buffers[info.key]
    except AttributeError:
        _THREAD.buffers = {}
    except KeyError:
        pass
    b = _THREAD.buffers[info.key] = Buffers(info)
    return b


# ---- The functions ----------------------------------------------------------------------------

class FunctionInfo:
    """What a function's calls need from its catalog entry, made once."""

    def __init__(self, entry, engine, namespace):
        self.entry = entry
        self.engine = engine
        self.name = self.key = entry["name"]  # key: its buffers' on each thread
        self.bname = self.name.encode()
        self.export = entry.get("export")
        self.summary = entry.get("summary", "")
        self.uses_today = bool(entry.get("uses_today"))
        self.display = bool(entry.get("display"))
        self.arguments = [Argument(a, i) for i, a in enumerate(entry.get("arguments", []))]
        self.tables = [TableArgument(t, i) for i, t in enumerate(entry.get("tables", []))]
        self.by_name = {a.name: a for a in self.arguments}
        self.table_by_name = {t.name: t for t in self.tables}
        self.results = [r.get("result") or r["name"] for r in entry.get("results", [])]
        self.result_help = [r.get("help", "") for r in entry.get("results", [])]
        self.grids = entry.get("grids", [])
        # Inputs in the export's order (scalars and tables interleaved as it declares them).
        names = [a.name for a in self.arguments] + [t.name for t in self.tables]
        order = [p for p in entry.get("parameters", []) if p in names]
        self.inputs = order if sorted(order) == sorted(names) else names
        self.fast = [(a.index, _KIND_CODES[a.kind], a.codes, a) for a in self.arguments]
        self.nscalars, self.ntables, self.nresults = len(self.arguments), len(self.tables), len(self.results)
        self.required_tables = any(t.required for t in self.tables)
        self.result_type = None
        if self.results:
            type_name = camel(self.name) + "Result"
            self.result_type = collections.namedtuple(type_name, self.results, module=namespace)
            self.result_type.__doc__ = f"The results of zelt.{self.name}."

    def without(self, names):
        """This function less the arguments and tables in names (what a risk call solves for
        or sets itself), for calls of the same rows without them; results not included."""
        entry = dict(self.entry, results=[],
                     arguments=[a for a in self.entry.get("arguments", []) if a["name"] not in names],
                     tables=[t for t in self.entry.get("tables", []) if t["name"] not in names])
        info = FunctionInfo(entry, self.engine, None)
        info.key = f"{self.name} without {', '.join(sorted(names))}" if names else f"{self.name} for risk"
        return info


_EVERY_ROW = ", for every row"


def _raise_call_error(info, code, b_error):
    message = b_error.value.decode("utf-8", "replace") or f"call error {code}"
    raise ZeltError(info.name, None, message, export=info.export)


def _row_error(info, status, row, messages, scalar=False):
    # A one-row call's messages about "every row" are about its only row.
    text = [m[:-len(_EVERY_ROW)] if scalar and m.endswith(_EVERY_ROW) else m
            for r, sev, m in messages if sev != WARNING and r in (row, -1)]
    if status == REFUSED:
        return RefusedError(info.name, status, "; ".join(text) or status_message(status), row, info.export)
    if status in SEARCH_STATUSES:  # a risk search's row: its message gives the range it could reach
        return RiskError(info.name, status, "; ".join(text) or status_message(status), row, info.export, messages)
    return ZeltError(info.name, status, status_message(status), row, info.export)


def _scalar_error(info, status, messages):
    e = _row_error(info, status, 0, messages, scalar=True)
    e.row = None
    e.args = (f"{info.name}: status {status}: {e.message}",)
    return e


def _warn(info, messages, scalar):
    for row, sev, text in messages:
        if sev == WARNING:
            if scalar and text.endswith(_EVERY_ROW):
                text = text[:-len(_EVERY_ROW)]
            where = "" if scalar or row < 0 else f"row {row}: "
            # stacklevel 5: the line that called zelt.<function>.
            warnings.warn(ZeltWarning(f"{info.name}: {where}{text}"), stacklevel=5)


def _common_options(info, o, today, checks, threads, exact=False):
    if checks is not True and checks is not False:
        raise TypeError(f"{info.name}: checks must be True or False, not {checks!r}")
    o.checks = 1 if checks else 0
    if exact is not True and exact is not False:
        raise TypeError(f"{info.name}: exact must be True or False, not {exact!r}")
    o.exact = 1 if exact else 0
    # The thread count is kept apart (returned): a one-row call always runs on the calling
    # thread, and the buffers' options say threads = 1 for it.
    if threads is None:
        count = 0
    elif isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or not 1 <= threads <= 4096:
        raise ValueError(f"{info.name}: threads must be None (all cores) or a count from 1, not {threads!r}")
    else:
        count = int(threads)
    if today is None:
        o.today, per_row = 0, None
    elif type(today) is datetime.date:
        o.today, per_row = today.year * 10000 + today.month * 100 + today.day, None
    else:
        try:
            o.today, per_row = today_codes(today)
        except (TypeError, ValueError) as e:
            raise type(e)(f"{info.name}: {e}") from None
    o.today_per_row = None
    return per_row, count


_KIND_CODES = {NUMBER: 0, FLAG: 1, INTEGER: 2, CHOICE: 3}
_new_tuple = tuple.__new__


class _ResultBlocks:
    """The memory of a batch's results: its result columns and statuses are views of one
    block. A block from a call whose results have all been dropped is kept for the next call
    of the same size (at most `keep_bytes` in all), so that repeated large batches write into
    memory that is already mapped: fresh memory costs the kernel a page fault and a cleared
    page per 4 KiB (about a fifth of a 1,000,000-row Black-Scholes call on all cores).

    The block's array is owned through a memoryview, so every view of it keeps that array,
    and not the reusable buffer underneath, as its base: the buffer returns to the pool only
    when the last result array referring to it is gone."""

    smallest = 1 << 20  # smaller blocks are left to malloc, which reuses them itself
    keep_bytes = 128 << 20

    def __init__(self):
        self._free = {}
        self._kept = 0
        self._lock = threading.Lock()

    def take(self, nresults, n):
        """(list of nresults float64 arrays of n, int32 array of n), uninitialised: the engine
        writes every row's status and every result."""
        size = 8 * nresults * n + 4 * n
        if size < self.smallest:
            return list(np.empty((nresults, n))), np.empty(n, dtype=np.int32)
        with self._lock:
            spare = self._free.get(size)
            buffer = spare.pop() if spare else None
            if buffer is not None:
                self._kept -= size
        if buffer is None:
            buffer = np.empty(size, dtype=np.uint8)
        block = np.frombuffer(memoryview(buffer), dtype=np.uint8)
        weakref.finalize(block, self._give_back, buffer)
        results = list(block[:8 * nresults * n].view(np.float64).reshape(nresults, n))
        return results, block[8 * nresults * n:].view(np.int32)

    def _give_back(self, buffer):
        with self._lock:
            if self._kept + buffer.nbytes <= self.keep_bytes:
                self._free.setdefault(buffer.nbytes, []).append(buffer)
                self._kept += buffer.nbytes


_RESULT_BLOCKS = _ResultBlocks()


def price(info, values, tables, today, checks, threads, errors, exact=False):
    """Prices one call: values are the scalar arguments in catalog order (UNSET where not
    given), tables the table arguments (None where not given)."""
    try:
        b = _THREAD.buffers[info.name]
    except (AttributeError, KeyError):
        b = buffers(info)
    arrays, per_row_tables, points = _fill(info, b, values, tables)
    per_row_today = _set_options(info, b, today, checks, threads, exact)
    if errors != "raise" and errors != "nan":
        raise ValueError(f"{info.name}: errors must be 'raise' or 'nan', not {errors!r}")
    curve = _set_tables(info, b, points)
    if arrays is None and per_row_tables is None and per_row_today is None:
        return _price_scalar(info, b, curve)
    return _price_arrays(info, b, arrays or {}, per_row_tables or {}, per_row_today, errors, points)


def _fill(info, b, values, tables):
    """Checks and converts the arguments: scalars into the thread's buffers, arrays and
    tables returned as (arrays by argument index, per-row tables by table index, each table's
    points), None where there are none."""
    dv, iv = b.dvals, b.ivals
    deferred = arrays = None
    for (i, k, codes, a), v in zip(info.fast, values):
        t = type(v)
        if k == 0:
            if t is float or t is int:
                dv[i] = v
                continue
        elif k == 1:
            if t is bool:
                iv[i] = v
                continue
        elif t is int and INT32_MIN <= v <= INT32_MAX and (k == 2 or v in codes):
            iv[i] = v
            continue
        if v is UNSET or v is None:
            if a.required:
                a.fail(info.name, "is required" + (" (got None)" if v is None else ""))
            if a.default is not None:
                if a.is_int:
                    iv[i] = a.default
                else:
                    dv[i] = a.default
            else:
                deferred = (deferred or []) + [a]
            continue
        if _is_array(v):
            arrays = arrays or {}
            arrays[i] = a.array(info.name, v)
            continue
        x = a.scalar(info.name, v)
        if a.is_int:
            iv[i] = x
        else:
            dv[i] = x
    points = per_row_tables = None
    given = info.required_tables
    if not given:
        for v in tables:
            if v is not None:
                given = True
                break
    if given:
        points = []
        for t, v in zip(info.tables, tables):
            if v is None:
                if t.required:
                    raise TypeError(f"{info.name}: {t.name} is required")
                points.append(None)
            elif t.per_row(v):
                per_row_tables = per_row_tables or {}
                per_row_tables[t.index] = [None if r is None or (isinstance(r, float) and math.isnan(r))
                                           else t.points(info.name, r) for r in v]
                points.append(None)
            else:
                points.append(t.points(info.name, v))
    if deferred:
        for a in deferred:
            if a.default_from is not None:
                source = info.by_name[a.default_from]
                if arrays and source.index in arrays:
                    arrays[a.index] = arrays[source.index]
                elif a.is_int:
                    iv[a.index] = iv[source.index]
                else:
                    dv[a.index] = dv[source.index]
            else:  # table_given: on when the table has points
                table = info.table_by_name[a.table_given]
                if per_row_tables and table.index in per_row_tables:
                    arrays = arrays or {}
                    arrays[a.index] = np.array([r is not None and len(r) > 0
                                                for r in per_row_tables[table.index]], dtype=np.int32)
                else:
                    p = points[table.index] if points is not None else None
                    iv[a.index] = 1 if p is not None and len(p) else 0
    return arrays, per_row_tables, points


def _set_options(info, b, today, checks, threads, exact=False):
    """The call's options into the thread's buffers; returns the per-row dates or None."""
    if today is None and checks is True and threads is None and exact is False:
        if b.state is not None:  # back to the defaults
            _common_options(info, b.options, None, True, None)
            b.state, b.threads = None, 0
        return None
    per_row_today, b.threads = _common_options(info, b.options, today, checks, threads, exact)
    b.state = True
    return per_row_today


def _set_tables(info, b, points):
    """Each table's points into the thread's buffers; returns whether any has points."""
    curve = False
    if points is None:
        if b.tables_set:  # a call before gave tables: none now
            for t in b.tables:
                t.xy, t.points, t.row_offsets = None, 0, None
            b.tables_set = False
    else:
        b.tables_set = True
        for t in info.tables:
            p = points[t.index]
            s = b.tables[t.index]
            s.row_offsets = None
            if p is None:
                s.xy, s.points = None, 0
            else:
                s.xy, s.points = p.ctypes.data if len(p) else None, len(p)
                curve = True
    return curve


def _price_scalar(info, b, messages_wanted):
    """One row on the calling thread. The engine's messages are asked for only when a table
    is given (a zero-curve rate may draw a warning), or again to say why a row was refused."""
    o = b.options
    messages = b.messages
    if messages:
        messages.clear()
    if messages_wanted:
        o.on_message = _on_message
    code = b.call_one()
    status = b.status.value
    if status == REFUSED and not messages_wanted:
        o.on_message = _on_message
        b.call_one()
    if messages_wanted or status == REFUSED:
        o.on_message = _NO_MESSAGES
    if code:
        _raise_call_error(info, code, b.error)
    if messages:
        _warn(info, messages, True)
    if status:
        raise _scalar_error(info, status, messages)
    return _new_tuple(info.result_type, b.unpack_results(b.results))


def _gather_tables(tables, index):
    """xy points and n + 1 offsets of per-row tables picked by index (a flat array)."""
    lengths = np.array([0 if t is None else len(t) for t in tables], dtype=np.int64)
    starts = np.concatenate(([0], np.cumsum(lengths)))
    xy = np.concatenate([t for t in tables if t is not None and len(t)] or [np.zeros((0, 2))])
    picked = lengths[index]
    offsets = np.concatenate(([0], np.cumsum(picked))).astype(np.int64)
    if len(index) == len(tables) and np.array_equal(index, np.arange(len(tables))):
        return np.ascontiguousarray(xy), offsets
    # Point k of output row i is point starts[index[i]] + (k - offsets[i]) of the input.
    within = np.arange(offsets[-1]) - np.repeat(offsets[:-1], picked)
    source = np.repeat(starts[:-1][index], picked) + within
    return np.ascontiguousarray(xy[source]), offsets


class Batch:
    """The engine's view of one call's rows: its columns, tables and options, the broadcast
    shape, the messages the engine sends, and the arrays they point into (kept alive here)."""

    def __init__(self, info, b, arrays, per_row_tables, per_row_today, extra=None):
        shapes = [a.shape for a in arrays.values()] + [(len(t),) for t in per_row_tables.values()]
        if per_row_today is not None:
            shapes.append(per_row_today.shape)
        shapes += (extra or {}).values()
        try:
            shape = np.broadcast_shapes(*shapes)
        except ValueError:
            names = [info.arguments[i].name for i in arrays] + [info.tables[i].name for i in per_row_tables]
            names += (['today'] if per_row_today is not None else []) + list(extra or ())
            raise ValueError(f"{info.name}: the shapes of {', '.join(names)}"
                             f" cannot be broadcast together: {', '.join(map(str, shapes))}") from None
        self.shape = shape
        self.n = n = math.prod(shape)
        self.columns = columns = (Column * max(len(info.arguments), 1))()
        ctypes.memmove(columns, b.columns, ctypes.sizeof(columns))
        self.keep = keep = []
        for i, a in arrays.items():
            if a.size == 1:
                flat = a.reshape(1)
            else:
                flat = a.reshape(-1) if a.shape == shape else np.broadcast_to(a, shape).reshape(-1)
                flat = np.ascontiguousarray(flat)
            keep.append(flat)
            c = columns[i]
            if info.arguments[i].is_int:
                c.ints, c.values = flat.ctypes.data, None
            else:
                c.values, c.ints = flat.ctypes.data, None
            c.count = len(flat)
        self.tables = tables = (Table * max(len(info.tables), 1))()
        ctypes.memmove(tables, b.tables, ctypes.sizeof(tables))
        for i, rows in per_row_tables.items():
            index = (np.broadcast_to(np.arange(len(rows)), shape).reshape(-1) if len(rows) != 1
                     else np.zeros(n, np.int64))
            xy, offsets = _gather_tables(rows, index)
            keep += [xy, offsets]
            tables[i].xy, tables[i].points = xy.ctypes.data if len(xy) else None, len(xy)
            tables[i].row_offsets = offsets.ctypes.data
        self.options = options = Options()
        ctypes.memmove(ctypes.addressof(options), b.a_options, ctypes.sizeof(Options))
        self.messages = []
        self.holder = ctypes.py_object(self.messages)
        options.message_context = ctypes.addressof(self.holder)
        options.on_message = _on_message
        options.threads = b.threads
        if per_row_today is not None:
            dates = np.ascontiguousarray(np.broadcast_to(per_row_today, shape).reshape(-1), dtype=np.int32)
            keep.append(dates)
            options.today_per_row = dates.ctypes.data
        self.ncolumns, self.ntables = len(info.arguments), len(info.tables)

    def head(self, name):
        """The arguments every engine and risk call of these rows begins with."""
        return (name, self.n, ctypes.addressof(self.columns), self.ncolumns, ctypes.addressof(self.tables),
                self.ntables, ctypes.addressof(self.options))


def prepare(info, values, tables, today, checks, threads, extra=None, exact=False):
    """The Batch of one call's arguments, checked and converted as a pricing call's are, for a
    call of the engine's other interfaces (libzelt_risk) on the same rows; extra: the shapes
    of the call's own per-row inputs by name, broadcast with the arguments."""
    b = buffers(info)
    arrays, per_row_tables, points = _fill(info, b, values, tables)
    per_row_today = _set_options(info, b, today, checks, threads, exact)
    _set_tables(info, b, points)
    batch = Batch(info, b, arrays or {}, per_row_tables or {}, per_row_today, extra)
    batch.keep.append(points)  # the shared tables' points, which the batch's tables point into
    return batch


def failed_rows(info, statuses, messages, errors, scalar=False):
    """The flat indices of the rows whose status is not 0; with errors='raise' the first raises
    (ZeltError, RefusedError when refused, RiskError when a risk search failed)."""
    # min and max run vectorised, four times faster than counting the nonzero statuses.
    failed = np.flatnonzero(statuses) if len(statuses) and (statuses.min() or statuses.max()) else ()
    if len(failed) and errors == "raise":
        status = int(statuses[failed[0]])
        e = _scalar_error(info, status, messages) if scalar else _row_error(info, status, int(failed[0]), messages)
        if len(failed) > 1:
            e.args = (f"{e.args[0]} (and {len(failed) - 1} more failed rows; errors='nan' prices the others)",)
        raise e
    return failed


def _price_arrays(info, b, arrays, per_row_tables, per_row_today, errors, points):
    batch = Batch(info, b, arrays, per_row_tables, per_row_today)
    n, shape = batch.n, batch.shape
    results, statuses = _RESULT_BLOCKS.take(len(info.results), n)
    result_ptrs = (ctypes.c_void_p * max(len(results), 1))(*[r.ctypes.data for r in results])
    error = ctypes.create_string_buffer(ERROR_CAPACITY)
    if n:
        code = info.engine.price(*batch.head(b.name), ctypes.addressof(result_ptrs), len(results),
                                 statuses.ctypes.data, ctypes.addressof(error), ERROR_CAPACITY)
        if code:
            _raise_call_error(info, code, error)
    messages = batch.messages
    del batch
    if messages:
        _warn(info, messages, False)
    failed = failed_rows(info, statuses, messages, errors)
    for r in results if len(failed) else ():
        r[failed] = np.nan
    return info.result_type._make(r.reshape(shape) for r in results)


def price_columns(info, n, columns, tables, today_per_row, checks, threads, today=None, out=None, sets=None,
                  exact=False):
    """The book's batch: n rows of ready columns ({name: array or scalar}, already converted)
    and per-row tables ({name: (xy, offsets)}). Returns (results, statuses, messages). With
    out=(results, statuses) the engine writes into those arrays instead of new ones: results
    holds, for each of the function's results, n contiguous float64 or None for a result not
    wanted, and statuses n contiguous int32; a caller pricing the same rows again and again
    then allocates nothing. With sets (a list of such tables dicts, the same names in each)
    the rows are priced once under each, in one engine call: results and statuses then hold
    len(sets) * n values, set after set, and a message's row is set * n + row."""
    if sets is not None:
        tables = sets[0] if sets else {}
    cols = (Column * max(len(columns), 1))()
    keep = []
    for j, (name, a) in enumerate(columns.items()):
        arg = info.by_name[name]
        a = np.ascontiguousarray(a, dtype=np.int32 if arg.is_int else np.float64).reshape(-1)
        keep.append(a)
        cols[j].name = arg.bname
        if arg.is_int:
            cols[j].ints = a.ctypes.data
        else:
            cols[j].values = a.ctypes.data
        cols[j].count = len(a)
    every = [tables] if sets is None else sets
    tabs = (Table * max(len(tables) * len(every), 1))()
    for k, one in enumerate(every):
        for j, (name, (xy, offsets)) in enumerate(one.items()):
            t = tabs[k * len(tables) + j]
            t.name = info.table_by_name[name].bname
            t.xy, t.points = (xy.ctypes.data if len(xy) else None), len(xy)
            t.row_offsets = None if offsets is None else offsets.ctypes.data
    messages = []
    holder = ctypes.py_object(messages)
    options = Options(0, None, 0, 1, _on_message, ctypes.addressof(holder))
    options.threads = _common_options(info, options, today, checks, threads, exact)[1]
    if today_per_row is not None:
        today_per_row = np.ascontiguousarray(today_per_row, dtype=np.int32)
        options.today_per_row = today_per_row.ctypes.data
    if out is None:
        results = [np.full(n * len(every), np.nan) for _ in info.results]
        statuses = np.zeros(n * len(every), dtype=np.int32)
    else:
        results, statuses = out
    ptrs = (ctypes.c_void_p * max(len(results), 1))(*[None if r is None else r.ctypes.data for r in results])
    error = ctypes.create_string_buffer(ERROR_CAPACITY)
    if n and every:
        head = (info.bname, n, ctypes.addressof(cols), len(columns), ctypes.addressof(tabs), len(tables))
        tail = (ctypes.addressof(options), ctypes.addressof(ptrs), len(results), statuses.ctypes.data,
                ctypes.addressof(error), ERROR_CAPACITY)
        code = info.engine.price(*head, *tail) if sets is None else info.engine.price_sets(*head, len(sets), *tail)
        if code:
            _raise_call_error(info, code, error)
    return results, statuses, messages


# ---- Display functions ------------------------------------------------------------------------

def display_grids(info, values, tables, today, checks, threads, errors):
    """The filled grids of a display function's one row: {grid name: 2-D array}. The size of
    what the caller would get is bounded first (see _display.check_size)."""
    from ._display import check_size
    b = buffers(info)
    for a, v in zip(info.arguments, values):
        if _is_array(v):
            a.fail(info.name, f"must be a single value: {info.name} draws one tree, not {type(v).__name__}")
    # The row's arguments, checked and converted into the thread's buffers.
    price_fill(info, b, values, tables, today, checks, threads)
    ngrids = len(info.grids)
    rows = (ctypes.c_int64 * ngrids)()
    cols = (ctypes.c_int64 * ngrids)()
    code = info.engine.display_shape(b.name, b.a_columns, len(info.arguments), ctypes.addressof(rows),
                                     ctypes.addressof(cols), ngrids, b.a_error, ERROR_CAPACITY)
    if code:
        _raise_call_error(info, code, b.error)
    shapes = {g["name"]: (rows[i], cols[i]) for i, g in enumerate(info.grids)}
    check_size(info, shapes, b)
    arrays = {name: np.full(shape, np.nan) for name, shape in shapes.items()}
    grids = (Grid * ngrids)()
    for i, g in enumerate(info.grids):
        a = arrays[g["name"]]
        grids[i].name, grids[i].cells, grids[i].rows, grids[i].cols = g["name"].encode(), a.ctypes.data, *a.shape
    b.messages.clear()
    b.options.on_message = _on_message
    code = info.engine.display(b.name, b.a_columns, len(info.arguments), b.a_tables, len(info.tables),
                               b.a_options, ctypes.addressof(grids), ngrids, b.a_status, b.a_error,
                               ERROR_CAPACITY)
    b.options.on_message = _NO_MESSAGES
    b.state = True
    if code:
        _raise_call_error(info, code, b.error)
    if b.messages:
        _warn(info, b.messages, True)
    if b.status.value:
        raise _scalar_error(info, b.status.value, b.messages)
    return arrays


def price_fill(info, b, values, tables, today, checks, threads):
    """Fills the thread's buffers with one row's scalars, tables and options without pricing;
    the tables' points are kept on the buffers for the call that follows."""
    arrays, per_row_tables, points = _fill(info, b, values, tables)
    if arrays or per_row_tables:
        raise TypeError(f"{info.name} draws one tree: its arguments and tables are single values")
    if _set_options(info, b, today, checks, threads) is not None:
        raise TypeError(f"{info.name}: today must be one date for a display")
    b.state = True  # the display sets its own message callback
    b.kept_tables = points
    _set_tables(info, b, points)
