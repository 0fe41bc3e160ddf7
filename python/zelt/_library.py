"""Finding and loading libzelt.so and libzelt_safearray.so, and the host arrays built with
the latter."""

import ctypes
import ctypes.util
import os
import sys

_SAFEARRAY_VT_DOUBLE = 5


class _Bound(ctypes.Structure):
    _fields_ = [("cElements", ctypes.c_uint32), ("lLbound", ctypes.c_int32)]


def _candidates():
    """The libzelt.so files to try, first found first."""
    named = os.environ.get("ZELT_LIBRARY")
    if named:
        return [named]  # an explicit choice: nothing else is tried
    here = os.path.dirname(os.path.abspath(__file__))
    found = []
    for name in ("libzelt.so", "libzelt.so.0"):
        found.append(os.path.join(here, name))
    # A source checkout: python/zelt/ beside build/.
    found.append(os.path.join(os.path.dirname(os.path.dirname(here)), "build", "libzelt.so"))
    found.append("libzelt.so.0")  # the loader's own search: an installed, ldconfig'd library
    for prefix in (sys.prefix, "/usr/local"):
        found.append(os.path.join(prefix, "lib", "libzelt.so.0"))
    return found


class Library:
    """libzelt and the host-array library it uses, loaded once."""

    def __init__(self):
        self.path = None
        self.error = None
        self.zelt = None
        tried = []
        for path in _candidates():
            if os.sep in path and not os.path.exists(path):
                tried.append(f"{path}: no such file")
                continue
            try:
                self._load(path)
                self.path = path
                return
            except OSError as e:
                tried.append(str(e))
        self.error = "cannot load libzelt (set ZELT_LIBRARY to its path): " + "; ".join(tried)

    def _load(self, path):
        # libzelt_safearray.so beside libzelt.so is loaded first, so that libzelt and these
        # bindings share it.
        directory = os.path.dirname(path)
        safearray = None
        for name in ("libzelt_safearray.so", "libzelt_safearray.so.0"):
            candidate = os.path.join(directory, name) if directory else None
            if candidate and os.path.exists(candidate):
                safearray = ctypes.CDLL(candidate, mode=ctypes.RTLD_GLOBAL)
                break
        zelt = ctypes.CDLL(path)
        arrays = safearray if safearray is not None else zelt  # found through libzelt's dependencies
        self.create = arrays.SafeArrayCreate
        self.create.restype = ctypes.c_void_p
        self.create.argtypes = [ctypes.c_uint16, ctypes.c_uint32, ctypes.POINTER(_Bound)]
        self.destroy = arrays.SafeArrayDestroy
        self.destroy.restype = ctypes.c_int32
        self.destroy.argtypes = [ctypes.c_void_p]
        self.get = arrays.SafeArrayGetElement
        self.get.restype = ctypes.c_int32
        self.get.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_double)]
        self.put = arrays.SafeArrayPutElement
        self.put.restype = ctypes.c_int32
        self.put.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_double)]
        self.zelt = zelt

    def symbol(self, name):
        """The export, or None when this build of the library lacks it."""
        if self.zelt is None:
            return None
        try:
            return getattr(self.zelt, name)
        except AttributeError:
            return None


class HostArray:
    """A two-dimensional host array of doubles, rows x columns indexed from 0, owned here."""

    def __init__(self, lib, rows, columns, fill=None):
        self._lib = lib
        bounds = (_Bound * 2)(_Bound(rows, 0), _Bound(columns, 0))
        self.handle = ctypes.c_void_p(lib.create(_SAFEARRAY_VT_DOUBLE, 2, bounds))
        if not self.handle.value:
            raise MemoryError(f"cannot create a host array of {rows} x {columns}")
        self.rows = rows
        self.columns = columns
        if fill is not None:
            for r in range(rows):
                for c in range(columns):
                    self.put(r, c, fill)

    def put(self, row, column, value):
        at = (ctypes.c_int32 * 2)(row, column)
        self._lib.put(self.handle, at, ctypes.byref(ctypes.c_double(value)))

    def at(self, row, column):
        at = (ctypes.c_int32 * 2)(row, column)
        v = ctypes.c_double()
        if self._lib.get(self.handle, at, ctypes.byref(v)) < 0:
            return float("nan")
        return v.value

    def ref(self):
        """The SAFEARRAY** an export takes."""
        return ctypes.byref(self.handle)

    def close(self):
        if self.handle.value:
            self._lib.destroy(self.handle)
            self.handle = ctypes.c_void_p(None)

    def __del__(self):
        self.close()


def table_array(lib, points, what):
    """A host array from (x, y) pairs or a two-column numpy array."""
    rows = []
    for i, p in enumerate(points):
        try:
            x, y = p
            rows.append((float(x), float(y)))
        except (TypeError, ValueError):
            raise TypeError(f"{what}: row {i} is not a pair of numbers: {p!r}") from None
    a = HostArray(lib, len(rows), 2)
    for i, (x, y) in enumerate(rows):
        a.put(i, 0, x)
        a.put(i, 1, y)
    return a
