"""zelt: the derivatives-pricing library from Python, on the zelt engine (libzelt_engine.so).

One function per catalog function, with keyword arguments named as the library's (spot,
strike, rate, maturity, ..., is_call, zero_curve). Each number, integer, flag or choice may be
a scalar or an array; arrays broadcast together as numpy's do and are priced in one engine
call on all cores, with the GIL released:

    >>> import zelt, numpy as np
    >>> zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True).price
    10.45...
    >>> r = zelt.black_scholes(spot=np.linspace(80, 120, 5), strike=100, rate=0.05, maturity=1,
    ...                        volatility=[[0.1], [0.2]], is_call=True)
    >>> r.price.shape
    (2, 5)

Results are named tuples of floats (scalar inputs) or of arrays of the broadcast shape.
Tables (zero curves, dividends) are sequences of (x, y) pairs or two-column arrays; a list of
them gives one table per row. Every function also takes

    today    the valuation date: a datetime.date or 'YYYY-MM-DD' (or one per row); by default
             the machine's local date, read once per call
    checks   True (default): refuse values a user almost never means (a volatility not above
             0, NaN or infinite inputs, an empty zero curve) with RefusedError, and warn
             (ZeltWarning) on a zero-curve rate above 1; False passes every value to the library
    threads  None (all cores) or the most threads to use
    errors   'raise' (default): a failed row raises ZeltError (RefusedError when refused);
             'nan': failed rows are NaN and the others are priced
    exact    False (default): the library's own results, bit for bit the 24 exports'; True: the
             exact mode, in which the closed forms that read the normal distribution (Black-
             Scholes, the six exotics, the Black and Vorlex functions) take N, n and M to about
             1e-15 instead of the library's approximations (N within 8.4e-8, M within 8.3e-6);
             the other functions price as by default. The risk functions take it too.

Units: rates and yields are decimals (0.05 for 5 %), times are years from the valuation date,
theta is per calendar day, vega and rho are per percentage point. zelt.price_book(frame)
prices a pandas DataFrame of rows of any functions.

zelt.implied_volatility, bond_yield, par_rate, risk (bumped sensitivities, rho per basis
point) and calibrate take a pricing function and its arguments the same way (zelt.risk).

The engine is the file named by ZELT_ENGINE_LIBRARY, else libzelt_engine.so beside the
libzelt.so named by ZELT_LIBRARY, else beside this package, where `cmake --install` put it, in
the source checkout's build tree, under the Python or the system prefix, or where the system
loader finds it.
"""

import json as _json

from . import _display, _functions
from ._display import (Branch, EquityNode, EquityStep, EquityTreeDisplay, EquityTreeParameters, RateNode,
                       RateStep, TreeBondDisplay)
from ._errors import RefusedError, ZeltError, ZeltWarning, status_message
from ._library import Engine as _Engine

_ENGINE = _Engine()
try:  # written into the wheel or the installed copy from the CMake project version
    from ._version import VERSION as __version__
except ImportError:  # the package used in place in a source checkout: its build's engine says
    __version__ = _ENGINE.version if _ENGINE.dll is not None else "unknown"
FUNCTIONS = {}
CATALOG = _json.loads(_ENGINE.catalog_json) if _ENGINE.dll is not None else None


def engine():
    """The loaded engine: .path, .version (or .error when it could not be loaded)."""
    return _ENGINE


def _signature_text(info, defaults):
    parts = []
    for name in info.inputs:
        a = info.by_name.get(name)
        if a is not None and a.required:
            parts.append(name)
        else:
            key = f"_d{len(defaults)}"
            defaults[key] = a.python_default() if a is not None else None
            parts.append(f"{name}={key}")
    return ", ".join(parts)


def _docstring(info):
    lines = [f"{info.summary} ({info.export}).", ""]
    for name in info.inputs:
        a = info.by_name.get(name)
        if a is None:
            t = info.table_by_name[name]
            need = "required" if t.required else "optional"
            lines.append(f"{name}: {t.help} ({need}; (x, y) pairs or a two-column array, or one per row)")
        elif a.kind == "flag":
            lines.append(f"{name}: True: {a.on_help}; False: {a.off_help}")
        elif a.kind == "choice":
            words = ", ".join(f"{w!r} ({c})" for w, c in a.choices.items())
            lines.append(f"{name}: {a.help} ({words})")
        else:
            unit = f" [{a.unit}]" if a.unit else ""
            lines.append(f"{name}: {a.help}{unit}")
    lines.append("today, checks, threads, errors, exact: see help(zelt).")
    if info.result_type is not None:
        lines += ["", f"Returns {info.result_type.__name__}({', '.join(info.results)}):"]
        lines += [f"  {r}: {h}" for r, h in zip(info.results, info.result_help)]
    elif info.name == "equity_tree_display":
        lines += ["", "Returns EquityTreeDisplay(price, steps, parameters): steps[k].nodes[n] is the node "
                      "after n up-moves at step k: EquityNode(stock, value, exercised). A tree whose result "
                      "would pass about 50 MB is refused (ValueError naming the largest step count allowed)."]
    else:
        lines += ["", "Returns TreeBondDisplay(price, steps, branches): steps[i].nodes[j] is node j of step i, "
                      "lowest rate first: RateNode(rate, value, bond_price, exercised); branches are the up, "
                      "middle and down probabilities of the step before expiry."]
    lines += ["", "Raises ZeltError on a failure status, RefusedError when the checks refuse a value, "
                  "TypeError or ValueError naming a bad argument."]
    return "\n".join(lines)


def _fast_path(info):
    """Source lines of the common one-row call: every scalar a plain int, float or bool of its
    kind, no table (so not for the functions that need a zero curve), date, check or thread
    option. Its values go straight into the thread's
    buffers (two struct writes); anything else takes the general path, which checks it."""
    if info.display or not info.results or info.required_tables:
        return []
    tests = ["today is None", "checks is True", "threads is None", "errors == 'raise'", "exact is False"]
    tests += [f"{t.name} is None" for t in info.tables]
    for a in info.arguments:
        if a.kind == "number":
            tests.append(f"type({a.name}) in _N")
        elif a.kind == "flag":
            tests.append(f"type({a.name}) is _B")
        elif a.kind == "choice":
            tests.append(f"type({a.name}) is _I and {a.name} in _c{a.index}")
        else:
            tests.append(f"type({a.name}) is _I and -2147483648 <= {a.name} <= 2147483647")
    numbers = ", ".join(a.name for a in info.arguments if a.kind == "number")
    ints = ", ".join(a.name for a in info.arguments if a.kind != "number")
    lines = ["    if " + " and ".join(tests) + ":",
             "        try:",
             "            b = _T.buffers[_name]",
             "        except (AttributeError, KeyError):",
             "            b = _buffers(_info)",
             "        if b.state is None and not b.tables_set:"]
    if numbers:
        lines.append(f"            _pack_d(b.dvals, 0, {numbers})")
    if ints:
        lines.append(f"            _pack_i(b.ivals, 0, {ints})")
    lines.append("            return _scalar(_info, b, False)")
    return lines


def _make_function(info):
    import struct
    defaults = {}
    signature = _signature_text(info, defaults)
    scalars = ", ".join(a.name for a in info.arguments)
    tables = ", ".join(t.name for t in info.tables)
    call = "_display_call" if info.display else "_price"
    # The exact mode is a pricing option; the display functions' trees read no normal distribution.
    mode, passed = ("", "") if info.display else (", exact=False", ", exact")
    lines = [f"def {info.name}(*, {signature}, today=None, checks=True, threads=None, errors='raise'{mode}):"]
    lines += _fast_path(info)
    lines.append(f"    return {call}(_info, ({scalars}{',' if scalars else ''}), ({tables}{',' if tables else ''}), "
                 f"today, checks, threads, errors{passed})")
    # Each number's slot in the double buffer, each other scalar's in the int32 buffer; the
    # other slots are padding.
    pack_d = struct.Struct("=" + "".join("d" if a.kind == "number" else "8x" for a in info.arguments))
    pack_i = struct.Struct("=" + "".join("4x" if a.kind == "number" else "i" for a in info.arguments))
    namespace = dict(defaults, _info=info, _price=_functions.price, _display_call=_display_call,
                     _scalar=_functions._price_scalar, _buffers=_functions.buffers, _T=_functions._THREAD,
                     _name=info.name, _N=frozenset((int, float)), _B=bool, _I=int, _pack_d=pack_d.pack_into,
                     _pack_i=pack_i.pack_into, __name__=__name__)
    namespace.update({f"_c{a.index}": a.codes for a in info.arguments if a.kind == "choice"})
    source = "\n".join(lines) + "\n"
    exec(compile(source, f"<zelt.{info.name}>", "exec"), namespace)  # a real signature: Python checks the keywords
    f = namespace[info.name]
    f.__doc__ = _docstring(info)
    f.export = info.export
    f.result_type = info.result_type
    f.info = info
    f.source = source
    return f


def _display_call(info, values, tables, today, checks, threads, errors):
    grids = _functions.display_grids(info, values, tables, today, checks, threads, errors)
    return _display.READERS[info.name](info, grids)


if CATALOG is not None:
    for _entry in CATALOG["functions"]:
        _info = _functions.FunctionInfo(_entry, _ENGINE, __name__)
        FUNCTIONS[_info.name] = _make_function(_info)
        if _info.result_type is not None:
            globals()[_info.result_type.__name__] = _info.result_type
    globals().update(FUNCTIONS)
    del _entry, _info


def __getattr__(name):
    # Without an engine the functions are missing: say why.
    if _ENGINE.dll is None and not name.startswith("__"):
        raise ZeltError(name, None, _ENGINE.error)
    raise AttributeError(f"module 'zelt' has no attribute {name!r}")


from ._book import price_book  # noqa: E402

__all__ = sorted(FUNCTIONS) + [
    "ZeltError", "RefusedError", "ZeltWarning", "status_message", "engine", "price_book", "FUNCTIONS",
    "CATALOG", "EquityNode", "EquityStep", "EquityTreeDisplay", "EquityTreeParameters", "RateNode",
    "RateStep", "TreeBondDisplay", "Branch"]

from .risk import (Calibration, ImpliedVolatility, RiskError, bond_yield, calibrate,  # noqa: E402,F401
                   implied_volatility, par_rate, risk)

__all__ += ["RiskError", "ImpliedVolatility", "Calibration", "bond_yield", "calibrate", "implied_volatility",
            "par_rate", "risk"]

from .curves import Bootstrap, bootstrap  # noqa: E402,F401

__all__ += ["Bootstrap", "bootstrap"]
