"""Finding and loading libzelt_engine.so, libzelt_risk.so and libzelt_curves.so, and their C
interfaces (include/zelt_engine.h, include/zelt_risk.h, include/zelt_curves.h) as ctypes types. Every pointer argument is
declared c_void_p, so that a call passes plain addresses: no conversion objects are made per
call."""

import ctypes
import os
import sys
import sysconfig

ENGINE_NAMES = ("libzelt_engine.so", "libzelt_engine.so.0")
RISK_NAMES = ("libzelt_risk.so", "libzelt_risk.so.0")
CURVES_NAMES = ("libzelt_curves.so", "libzelt_curves.so.0")

# Row statuses and call errors of the engine.
REFUSED = -100
WARNING = 1
REFUSAL = 2


class Column(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("values", ctypes.c_void_p), ("ints", ctypes.c_void_p),
                ("count", ctypes.c_int64)]


class Table(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("xy", ctypes.c_void_p), ("points", ctypes.c_int64),
                ("row_offsets", ctypes.c_void_p)]


MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_char_p)


class Options(ctypes.Structure):
    _fields_ = [("today", ctypes.c_int32), ("today_per_row", ctypes.c_void_p), ("threads", ctypes.c_int32),
                ("checks", ctypes.c_int32), ("on_message", MESSAGE_FN), ("message_context", ctypes.c_void_p),
                ("exact", ctypes.c_int32)]


class Fit(ctypes.Structure):
    _fields_ = [("volatility", ctypes.c_double), ("reversion", ctypes.c_double),
                ("iterations", ctypes.c_int32), ("evaluations", ctypes.c_int32),
                ("solver_status", ctypes.c_int32), ("rms_relative_error", ctypes.c_double)]


class Quote(ctypes.Structure):
    _fields_ = [("instrument", ctypes.c_int32), ("start", ctypes.c_double), ("maturity", ctypes.c_double),
                ("quote", ctypes.c_double), ("frequency", ctypes.c_int32), ("coupon", ctypes.c_double),
                ("dirty", ctypes.c_int32)]


class CurvesResult(ctypes.Structure):
    _fields_ = [("failed_row", ctypes.c_int64), ("reach_low", ctypes.c_double), ("reach_high", ctypes.c_double),
                ("evaluations", ctypes.c_int32), ("iterations", ctypes.c_int32)]


class Grid(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("cells", ctypes.c_void_p), ("rows", ctypes.c_int64),
                ("cols", ctypes.c_int64)]


def _location_dirs():
    """Directories recorded in the package when it was built or installed (_location.py)."""
    try:
        from . import _location
    except ImportError:
        return []
    return list(getattr(_location, "LIBRARY_DIRS", []))


def _prefix_dirs():
    dirs = []
    multiarch = sysconfig.get_config_var("MULTIARCH")
    for prefix in dict.fromkeys((sys.prefix, sys.base_prefix, "/usr/local", "/usr")):
        for sub in ("lib", "lib64") + ((os.path.join("lib", multiarch),) if multiarch else ()):
            dirs.append(os.path.join(prefix, sub))
    return dirs


def _search_dirs():
    """Where the libraries are looked for when no path is named: beside the package (a wheel
    carries them, or the package records where they were installed: _location.py), a source
    checkout's build tree (python/zelt/ beside build/), the Python and system prefixes."""
    here = os.path.dirname(os.path.abspath(__file__))
    dirs = [here] + _location_dirs()
    build = os.path.join(os.path.dirname(os.path.dirname(here)), "build")
    dirs += [build, os.path.join(build, "engine"), os.path.join(build, "risk"), os.path.join(build, "curves")]
    return dirs + _prefix_dirs()


def candidates():
    """The libzelt_engine.so files to try, first found first, and whether the choice is
    explicit (an explicit one is the only one tried)."""
    named = os.environ.get("ZELT_ENGINE_LIBRARY")
    if named:
        return [named], True
    named = os.environ.get("ZELT_LIBRARY")  # libzelt.so: the engine beside it (or in a build tree's engine/)
    if named:
        directory = os.path.dirname(os.path.abspath(named))
        return [os.path.join(d, n) for d in (directory, os.path.join(directory, "engine")) for n in ENGINE_NAMES], True
    found = [os.path.join(d, n) for d in _search_dirs() for n in ENGINE_NAMES]
    found.append("libzelt_engine.so.0")  # the loader's own search (LD_LIBRARY_PATH, ldconfig)
    return found, False


def beside_engine_candidates(engine_path, names, variable, room):
    """The files of a library on the engine (names, the soname last) to try: the one the
    environment variable names, else first the one beside the engine that was loaded (or in
    its build tree's room/), then the engine's search."""
    named = os.environ.get(variable)
    if named:
        return [named], True
    dirs = []
    if engine_path and os.sep in engine_path:
        directory = os.path.dirname(os.path.realpath(engine_path))
        dirs += [directory, os.path.join(os.path.dirname(directory), room)]
    found = [os.path.join(d, n) for d in dirs + _search_dirs() for n in names]
    found.append(names[-1])
    return found, False


def risk_candidates(engine_path):
    """The libzelt_risk.so files to try: ZELT_RISK_LIBRARY, else beside the engine."""
    return beside_engine_candidates(engine_path, RISK_NAMES, "ZELT_RISK_LIBRARY", "risk")


def _first_loadable(paths, explicit, load):
    """(path loaded, None) or (None, why none could be)."""
    tried = []
    for path in paths:
        if os.sep in path and not os.path.exists(path):
            if explicit:
                tried.append(f"{path}: no such file")
            continue
        try:
            load(path)
            return path, None
        except (OSError, AttributeError) as e:
            tried.append(f"{path}: {e}")
    return None, "; ".join(tried) if tried else "not found beside the package, in a build tree or an install prefix"


class Engine:
    """libzelt_engine, loaded once per process; `error` says why when it could not be."""

    def __init__(self):
        self.dll = None
        self._risk = None
        self._curves = None
        self.path, where = _first_loadable(*candidates(), self._load)
        self.error = None if self.path else (
            "cannot load libzelt_engine (install zelt with cmake --install, or set "
            f"ZELT_ENGINE_LIBRARY to its path): {where}")

    def risk(self):
        """libzelt_risk, loaded on first use, beside this engine when it is there."""
        if self._risk is None:
            self._risk = Risk(self.path)
        return self._risk

    def curves(self):
        """libzelt_curves, loaded on first use, beside this engine when it is there."""
        if self._curves is None:
            self._curves = Curves(self.path)
        return self._curves

    def _load(self, path):
        dll = ctypes.CDLL(path)
        p, i32, i64, size = ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_size_t
        dll.zelt_engine_version.restype = ctypes.c_char_p
        dll.zelt_engine_version.argtypes = []
        dll.zelt_engine_catalog_json.restype = ctypes.c_char_p
        dll.zelt_engine_catalog_json.argtypes = []
        dll.zelt_engine_price.restype = i32
        dll.zelt_engine_price.argtypes = [p, i64, p, i32, p, i32, p, p, i32, p, p, size]
        dll.zelt_engine_price_sets.restype = i32
        dll.zelt_engine_price_sets.argtypes = [p, i64, p, i32, p, i32, i32, p, p, i32, p, p, size]
        dll.zelt_engine_display_shape.restype = i32
        dll.zelt_engine_display_shape.argtypes = [p, p, i32, p, p, i32, p, size]
        dll.zelt_engine_display.restype = i32
        dll.zelt_engine_display.argtypes = [p, p, i32, p, i32, p, p, i32, p, p, size]
        # Calls of one row take well under a microsecond in the engine: they keep the GIL
        # (PyDLL), since releasing and taking it back would cost more than the call and make
        # short calls from many threads queue for it. Calls of many rows release it (CDLL).
        held = ctypes.PyDLL(path).zelt_engine_price
        held.restype = i32
        held.argtypes = dll.zelt_engine_price.argtypes
        self.price_held = held
        self.dll = dll
        self.price = dll.zelt_engine_price
        self.price_sets = dll.zelt_engine_price_sets
        self.display_shape = dll.zelt_engine_display_shape
        self.display = dll.zelt_engine_display
        self.version = dll.zelt_engine_version().decode()
        self.catalog_json = dll.zelt_engine_catalog_json().decode("utf-8")


class Risk:
    """libzelt_risk; `error` says why when it could not be loaded."""

    def __init__(self, engine_path):
        self.dll = None
        self.path, where = _first_loadable(*risk_candidates(engine_path), self._load)
        self.error = None if self.path else (
            "cannot load libzelt_risk (install zelt with cmake --install, or set ZELT_RISK_LIBRARY to its "
            f"path): {where}")

    def _load(self, path):
        dll = ctypes.CDLL(path)
        p, i32, i64, size, d = ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_size_t, ctypes.c_double
        head = [p, i64, p, i32, p, i32, p]  # function, n, columns, ncolumns, tables, ntables, options
        tail = [p, size]  # error, capacity
        dll.zelt_risk_implied_volatility.argtypes = head + [p, d, d, d, i32] + [p] * 7 + tail
        dll.zelt_risk_bond_yield.argtypes = [p, i64, p, i32, p, p, p, p] + tail
        dll.zelt_risk_par_rate.argtypes = head + [p, p] + tail
        dll.zelt_risk_greeks.argtypes = head + [p, p] + tail
        dll.zelt_risk_key_rate_deltas.argtypes = head + [p, p] + tail
        dll.zelt_risk_calibrate.argtypes = head + [p, i32, d, d, i32, i32, p, p, p, p, p] + tail
        for f in ("implied_volatility", "bond_yield", "par_rate", "greeks", "key_rate_deltas", "calibrate"):
            getattr(dll, "zelt_risk_" + f).restype = i32
        self.dll = dll


class Curves:
    """libzelt_curves; `error` says why when it could not be loaded."""

    def __init__(self, engine_path):
        self.dll = None
        candidates = beside_engine_candidates(engine_path, CURVES_NAMES, "ZELT_CURVES_LIBRARY", "curves")
        self.path, where = _first_loadable(*candidates, self._load)
        self.error = None if self.path else (
            "cannot load libzelt_curves (install zelt with cmake --install, or set ZELT_CURVES_LIBRARY to "
            f"its path): {where}")

    def _load(self, path):
        dll = ctypes.CDLL(path)
        p, i32, i64, size = ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_size_t
        dll.zelt_curves_bootstrap.argtypes = [p, i64, p, p, p, p, p, p, p, size]
        dll.zelt_curves_bootstrap.restype = i32
        dll.zelt_curves_instrument_code.argtypes = [ctypes.c_char_p]
        dll.zelt_curves_instrument_code.restype = i32
        dll.zelt_curves_instrument_name.argtypes = [i32]
        dll.zelt_curves_instrument_name.restype = ctypes.c_char_p
        self.dll = dll


def loaded_beside_engine(which):
    """The loaded library of the room `which` ("risk", "curves") beside the package's engine:
    its ctypes handle, or ZeltError with why it could not be loaded."""
    from . import engine
    from ._errors import ZeltError
    e = engine()
    if e.dll is None:
        raise ZeltError("zelt", None, e.error)
    library = getattr(e, which)()
    if library.dll is None:
        raise ZeltError("zelt", None, library.error)
    return library.dll
