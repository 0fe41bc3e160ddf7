"""The engine called directly through ctypes: the reference the service's answers are held to.

price(function, arguments, tables, today) calls zelt_engine_price for one row with the
arguments as the catalog names them and returns (status, {result: value}).
"""
import ctypes
import json
import os


class Column(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("values", ctypes.POINTER(ctypes.c_double)),
                ("ints", ctypes.POINTER(ctypes.c_int32)), ("count", ctypes.c_int64)]


class Table(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("xy", ctypes.POINTER(ctypes.c_double)),
                ("points", ctypes.c_int64), ("row_offsets", ctypes.POINTER(ctypes.c_int64))]


MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_char_p)


class Options(ctypes.Structure):
    _fields_ = [("today", ctypes.c_int32), ("today_per_row", ctypes.POINTER(ctypes.c_int32)),
                ("threads", ctypes.c_int32), ("checks", ctypes.c_int32),
                ("on_message", MESSAGE_FN), ("message_context", ctypes.c_void_p),
                ("exact", ctypes.c_int32)]


class Engine:
    def __init__(self, path=None):
        self.lib = ctypes.CDLL(path or os.environ["ZELT_ENGINE_LIBRARY"])
        self.lib.zelt_engine_catalog_json.restype = ctypes.c_char_p
        self.lib.zelt_engine_price.restype = ctypes.c_int32
        self.catalog = json.loads(self.lib.zelt_engine_catalog_json().decode())
        self.functions = {f["name"]: f for f in self.catalog["functions"]}

    def price(self, function, arguments, tables=None, today=0, exact=False):
        """today: yyyymmdd (int); exact: the engine's exact mode. Returns (status, {result name: value})."""
        f = self.functions[function]
        kinds = {a["name"]: a["kind"] for a in f["arguments"]}
        keep = []
        columns = (Column * max(1, len(arguments)))()
        for i, (name, value) in enumerate(arguments.items()):
            if kinds[name] == "number":
                buf = (ctypes.c_double * 1)(value)
                columns[i] = Column(name.encode(), buf, None, 1)
            else:
                buf = (ctypes.c_int32 * 1)(int(value))
                columns[i] = Column(name.encode(), None, buf, 1)
            keep.append(buf)
        tables = tables or {}
        ctables = (Table * max(1, len(tables)))()
        for i, (name, points) in enumerate(tables.items()):
            flat = [v for p in points for v in p]
            buf = (ctypes.c_double * max(1, len(flat)))(*flat)
            keep.append(buf)
            ctables[i] = Table(name.encode(), buf, len(points), None)
        options = Options(today, None, 1, 1, MESSAGE_FN(0), None, 1 if exact else 0)
        n = len(f["results"])
        values = [(ctypes.c_double * 1)(float("nan")) for _ in range(n)]
        results = (ctypes.POINTER(ctypes.c_double) * max(1, n))(*[ctypes.cast(v, ctypes.POINTER(ctypes.c_double)) for v in values])
        status = (ctypes.c_int32 * 1)(0)
        error = ctypes.create_string_buffer(512)
        rc = self.lib.zelt_engine_price(function.encode(), ctypes.c_int64(1), columns, len(arguments),
                                        ctables, len(tables), ctypes.byref(options), results, n,
                                        status, error, ctypes.c_size_t(512))
        if rc != 0:
            raise RuntimeError("engine call failed %d: %s" % (rc, error.value.decode()))
        return status[0], {r["name"]: values[k][0] for k, r in enumerate(f["results"])}
