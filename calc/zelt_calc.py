"""The zelt Calc add-in: one cell formula per catalog function (ZELT.BLACKSCHOLES, ZELT.BONDPRICE,
...), on the zelt Python package and its engine, which the extension carries in pythonpath/.

A formula's arguments arrive as Calc gives them (a number, a text, nothing, or a range as rows of
cells) and are read here as the catalog describes each one:
    number, integer   a number (an integer must be whole)
    flag              TRUE/FALSE, 1/0, or one of the catalog's flag words ("yes", "call", ...)
    choice            the choice's word, or its code
    table             a range of two columns; rows of empty cells are skipped
    today             a Calc date (days since 1899-12-30, Calc's default null date) or YYYY-MM-DD
                      text; empty: the machine's local date, read once per call
The results come back across one row (an array formula shows them all, a single cell the first).
A bad argument gives a text cell with the package's message naming it ("black_scholes:
volatility ..."), never a 0."""

import ctypes
import datetime
import inspect
import math
import os
import warnings

import numpy as np
import uno  # noqa: F401  (makes the org.zelt.calc types importable)
import unohelper
from com.sun.star.lang import XLocalizable, XServiceInfo, XServiceName
from com.sun.star.sheet import XAddIn
from org.zelt.calc import XZelt


def _preload():
    """Loads the engine's libraries the extension carries, each under its soname, so that each
    one's dependencies on the others resolve to these copies wherever the extension is unpacked."""
    import zelt_calc_table
    here = os.path.join(os.path.dirname(os.path.abspath(zelt_calc_table.__file__)), "zelt")
    for name in ("libzelt_safearray.so.0", "libzelt_engine.so.0", "libzelt_risk.so.0", "libzelt_curves.so.0"):
        path = os.path.join(here, name)
        if os.path.exists(path):
            ctypes.CDLL(path, mode=ctypes.RTLD_GLOBAL)


_preload()
import zelt  # noqa: E402
from zelt._functions import display_grids, false_words, true_words  # noqa: E402
from zelt.curves import COLUMNS  # noqa: E402
from zelt_calc_table import FUNCTIONS, MEASURES  # noqa: E402

IMPLEMENTATION = "org.zelt.calc.ZeltAddIn"
SERVICE = "org.zelt.calc.Zelt"
CATEGORY = "Financial"
NULL_DATE = datetime.date(1899, 12, 30)  # Calc's default day 0
BY_METHOD = {f["method"]: f for f in FUNCTIONS + MEASURES}
BY_DISPLAY = {f["display"]: f for f in FUNCTIONS + MEASURES}
FLAG_WORDS = {}  # catalog name -> {word: bool}, the flags' own on and off words
for _entry in zelt.CATALOG["functions"]:
    for _a in _entry.get("arguments", []):
        if _a["kind"] == "flag":
            FLAG_WORDS[(_entry["name"], _a["name"])] = {w.lower(): v for w, v in ((_a.get("on"), True),
                                                                                  (_a.get("off"), False)) if w}


class CellError(Exception):
    """An argument a cell cannot give: its message is the cell's text."""


def _unwrap(value):
    """A one-cell range as its cell; an empty cell (or omitted argument) as None."""
    while isinstance(value, tuple) and len(value) == 1 and isinstance(value[0], tuple) and len(value[0]) == 1:
        value = value[0][0]
    if isinstance(value, str) and not value.strip():
        return None
    return value


def _whole(value):
    """An integral float as int (Calc's numbers are doubles); anything else as it is, for the
    package to refuse with its message."""
    if isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def _flag(function, name, value):
    if isinstance(value, float) and value in (0.0, 1.0):
        return value == 1.0
    if isinstance(value, str):
        word = value.strip().lower()
        own = FLAG_WORDS.get((function, name), {})
        if word in own:
            return own[word]
        if word in true_words():
            return True
        if word in false_words():
            return False
    return _whole(value)


def _table(function, name, value):
    if not isinstance(value, tuple):
        raise CellError(f"{function}: {name} must be a range of two columns, not {value!r}")
    rows = []
    for row in value:
        cells = [_unwrap(c) for c in row]
        if all(c is None for c in cells):
            continue
        if len(cells) != 2:
            raise CellError(f"{function}: {name} must be a range of two columns, not {len(cells)}")
        rows.append(cells)
    return rows


def _today(function, value):
    if isinstance(value, float):
        return NULL_DATE + datetime.timedelta(days=int(value))
    if isinstance(value, str):
        return value.strip()
    raise CellError(f"{function}: today must be a Calc date or YYYY-MM-DD text, not {value!r}")


def _reader(kind):
    return {"number": lambda f, n, v: v, "integer": lambda f, n, v: _whole(v), "choice": lambda f, n, v: _whole(v),
            "flag": _flag, "table": _table}[kind]


def _keywords(row, values):
    """The package's keyword arguments from a formula's cells, in the catalog's terms."""
    function = row["name"]
    keywords = {}
    for given, raw in zip(row["inputs"], values):
        name, kind = given["name"], given["kind"]
        value = raw if kind == "table" else _unwrap(raw)
        if kind == "table" and isinstance(value, tuple) and not _table(function, name, value):
            value = None  # an empty range: as if not given
        if value is None:
            if given["required"]:
                raise CellError(f"{function}: {name} is required")
            continue
        if kind == "date":
            keywords[name] = _today(function, value)
        elif kind != "table" and isinstance(value, tuple):  # a range of values: one row each
            keywords[name] = _range(function, name, kind, value)
        else:
            keywords[name] = _reader(kind)(function, name, value)
    return keywords


def _range(function, name, kind, value):
    """A range of numbers as a float array in one step; any other range cell by cell."""
    if kind == "number":
        try:
            return np.array(value, dtype=np.float64)
        except (TypeError, ValueError):
            pass  # a text or an empty cell: the package names it
    read = _reader(kind)
    return [[read(function, name, _unwrap(c)) for c in r] for r in value]


def _result_rows(result):
    """A result of scalars as one row; of arrays (a range of inputs) as one row per cell of the
    range, in the range's order, with the results across."""
    columns = [np.ravel(x) for x in result]
    if all(c.shape == (1,) for c in columns) and not isinstance(result[0], np.ndarray):
        return (tuple(float(x) for x in result),)
    return tuple(map(tuple, np.column_stack(columns).tolist()))


def _cells(compute):
    """A formula's body: its result rows, or one text cell with the message of what was wrong."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a cell has no room for a warning: it is priced
            return compute()
    except (CellError, zelt.ZeltError, TypeError, ValueError) as e:
        return ((str(e),),)


def _implied_volatility(row):
    rest = dict(row, inputs=row["inputs"][1:])

    def compute(self, price, *values):
        def body():
            target = _unwrap(price)
            if target is None:
                raise CellError("implied_volatility: price is required")
            return ((float(zelt.implied_volatility(row["name"], target, **_keywords(rest, values))),),)
        return _cells(body)
    return compute


def _risk(row):
    rest = dict(row, inputs=row["inputs"][1:])

    def compute(self, measure, *values):
        def body():
            word = _unwrap(measure)
            measures = None if word is None else [str(word).strip().lower()]
            return (tuple(float(x) for x in zelt.risk(row["name"], measures=measures, **_keywords(rest, values))),)
        return _cells(body)
    return compute


def _key_rates(row):
    def compute(self, *values):
        def body():
            result = zelt.risk(row["name"], measures=["price"], key_rates=True, **_keywords(row, values))
            return (tuple(float(x) for x in result.key_rates),)
        return _cells(body)
    return compute


QUOTE_COLUMNS = COLUMNS


def _quotes(value):
    if not isinstance(value, tuple):
        raise CellError(f"bootstrap: quotes must be a range, not {value!r}")
    rows = [[_unwrap(c) for c in r] for r in value]
    rows = [r for r in rows if not all(c is None for c in r)]
    columns = QUOTE_COLUMNS
    if rows and all(isinstance(c, str) or c is None for c in rows[0]) and \
            any(isinstance(c, str) and c.strip().lower() in QUOTE_COLUMNS for c in rows[0]):
        columns = [c.strip().lower() if isinstance(c, str) else "" for c in rows.pop(0)]
    if len(columns) < len(rows[0] if rows else ()):
        raise CellError(f"bootstrap: quotes have {len(rows[0])} columns; at most {len(QUOTE_COLUMNS)}: "
                        f"{', '.join(QUOTE_COLUMNS)}")
    return [{c: v for c, v in zip(columns, r) if c} for r in rows]


def _curve(self, quotes, today):
    def compute():
        day = _unwrap(today)
        b = zelt.bootstrap(_quotes(quotes), today=None if day is None else _today("bootstrap", day))
        return tuple((float(t), float(r)) for t, r in zip(b.times, b.rates))
    return _cells(compute)


def _display_formula(row):
    """A display function's formula: the grid named by its first argument, as the library fills
    it (cells it leaves unfilled are empty)."""
    function = getattr(zelt, row["name"])
    info = function.info
    signature = inspect.signature(function)
    rest = dict(row, inputs=row["inputs"][1:])

    def compute(self, grid, *values):
        def body():
            word = _unwrap(grid)
            name = row["display_grids"][0] if word is None else str(word).strip().lower()
            if name not in row["display_grids"]:
                raise CellError(f"{row['name']}: grid must be one of {', '.join(row['display_grids'])}, not {word!r}")
            keywords = _keywords(rest, values)
            today = keywords.pop("today", None)
            given = signature.bind(**keywords)
            given.apply_defaults()
            scalars = tuple(given.arguments[a.name] for a in info.arguments)
            tables = tuple(given.arguments[t.name] for t in info.tables)
            cells = display_grids(info, scalars, tables, today, True, None, "raise")[name]
            return tuple(tuple("" if math.isnan(x) else x for x in r) for r in cells.tolist())
        return _cells(body)
    return compute


def _formula(row):
    if row.get("display_grids"):
        return _display_formula(row)
    function = getattr(zelt, row["name"])

    def compute(self, *values):
        return _cells(lambda: _result_rows(function(**_keywords(row, values))))

    compute.__name__ = row["method"]
    return compute


class ZeltAddIn(unohelper.Base, XZelt, XAddIn, XServiceName, XServiceInfo, XLocalizable):
    def __init__(self, context):
        self.context = context
        self.locale = None

    # XAddIn: the names and descriptions Calc's Function Wizard shows, from the catalog.
    def getProgrammaticFuntionName(self, display):
        f = BY_DISPLAY.get(display.upper())
        return f["method"] if f else ""

    def getDisplayFunctionName(self, method):
        return BY_METHOD[method]["display"] if method in BY_METHOD else ""

    def getFunctionDescription(self, method):
        return BY_METHOD[method]["summary"] if method in BY_METHOD else ""

    def getDisplayArgumentName(self, method, index):
        inputs = BY_METHOD[method]["inputs"] if method in BY_METHOD else []
        return inputs[index]["name"] if 0 <= index < len(inputs) else ""

    def getArgumentDescription(self, method, index):
        inputs = BY_METHOD[method]["inputs"] if method in BY_METHOD else []
        return inputs[index]["help"] if 0 <= index < len(inputs) else ""

    def getProgrammaticCategoryName(self, method):
        return CATEGORY

    def getDisplayCategoryName(self, method):
        return CATEGORY

    # XServiceName, XServiceInfo, XLocalizable
    def getServiceName(self):
        return SERVICE

    def getImplementationName(self):
        return IMPLEMENTATION

    def supportsService(self, name):
        return name in self.getSupportedServiceNames()

    def getSupportedServiceNames(self):
        return (SERVICE, "com.sun.star.sheet.AddIn")

    def setLocale(self, locale):
        self.locale = locale

    def getLocale(self):
        return self.locale


for _row in FUNCTIONS:
    setattr(ZeltAddIn, _row["method"], _formula(_row))
_MEASURES = {"implied_volatility": _implied_volatility, "risk": _risk, "key_rates": _key_rates,
             "curve": lambda row: _curve}
for _row in MEASURES:
    setattr(ZeltAddIn, _row["method"], _MEASURES[_row["measure"]](_row))

g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(ZeltAddIn, IMPLEMENTATION, (SERVICE, "com.sun.star.sheet.AddIn"))
