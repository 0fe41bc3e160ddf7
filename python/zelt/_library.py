"""Finding and loading libzelt_engine.so, and its C interface (include/zelt_engine.h) as
ctypes types. Every pointer argument is declared c_void_p, so that a call passes plain
addresses: no conversion objects are made per call."""

import ctypes
import os
import sys
import sysconfig

ENGINE_NAMES = ("libzelt_engine.so", "libzelt_engine.so.0")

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
    here = os.path.dirname(os.path.abspath(__file__))
    dirs = [here] + _location_dirs()
    # A source checkout: python/zelt/ beside build/.
    build = os.path.join(os.path.dirname(os.path.dirname(here)), "build")
    dirs += [build, os.path.join(build, "engine")]
    dirs += _prefix_dirs()
    found = [os.path.join(d, n) for d in dirs for n in ENGINE_NAMES]
    found.append("libzelt_engine.so.0")  # the loader's own search (LD_LIBRARY_PATH, ldconfig)
    return found, False


class Engine:
    """libzelt_engine, loaded once per process; `error` says why when it could not be."""

    def __init__(self):
        self.path = None
        self.error = None
        self.dll = None
        tried = []
        paths, explicit = candidates()
        for path in paths:
            if os.sep in path and not os.path.exists(path):
                if explicit:
                    tried.append(f"{path}: no such file")
                continue
            try:
                self._load(path)
                self.path = path
                return
            except (OSError, AttributeError) as e:
                tried.append(f"{path}: {e}")
        where = "; ".join(tried) if tried else "not found beside the package, in a build tree or an install prefix"
        self.error = ("cannot load libzelt_engine (install zelt with cmake --install, or set "
                      f"ZELT_ENGINE_LIBRARY to its path): {where}")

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
