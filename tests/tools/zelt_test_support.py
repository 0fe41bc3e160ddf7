"""Shared by the tools' tests: where the built programs are, the exports as include/zelt.h
declares them, the stub library's log, and the C reference host's results."""

import json
import os
import re
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(HERE, "data")


# Where a Release build in build/ puts each program, for runs outside ctest.
_BUILT = {
    "ZELT_CLI": "build/tools/cli/zelt",
    "ZELT_STUB_LIBRARY": "build/tests-tools/libzelt_stub.so",
    "ZELT_REAL_LIBRARY": "build/libzelt.so",
    "ZELT_SAFEARRAY_LIBRARY": "build/libzelt_safearray.so",
    "ZELT_REFERENCE_HOST": "build/tests-tools/zelt_reference_host",
}


def path_from_env(name):
    value = os.environ.get(name)
    if not value and name in _BUILT and os.path.exists(os.path.join(SOURCE, _BUILT[name])):
        value = os.path.join(SOURCE, _BUILT[name])
    if not value:
        raise unittest.SkipTest(f"{name} is not set and {_BUILT.get(name, name)} is not built")
    return value


def header_exports(path=None):
    """{export: [(type, name), ...]} in the order zelt.h declares them."""
    with open(path or os.environ.get("ZELT_HEADER", os.path.join(SOURCE, "include", "zelt.h"))) as f:
        text = f.read()
    exports = {}
    for name, params in re.findall(r"ZQ_API\s+int32_t\s+ZQ_CALL\s+(ZQ_\w+)\s*\(([^)]*)\)\s*;", text):
        args = []
        for p in params.split(","):
            m = re.match(r"\s*(double|int32_t|SAFEARRAY)\s*(\*{0,2})\s*(\w+)\s*$", p)
            if m is None:
                raise AssertionError(f"cannot read parameter '{p}' of {name}")
            args.append((m.group(1) + m.group(2), m.group(3)))
        exports[name] = args
    return exports


def parse_stub_log(path):
    """[(export, [value, ...])]: d -> float, i -> int, a -> (rows, columns, [(x, y), ...]) or
    None, o -> 'out'."""
    calls = []
    if not os.path.exists(path):
        return calls
    with open(path) as f:
        lines = f.readlines()
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        values = []
        for f in fields[1:]:
            kind, _, body = f.partition(":")
            if kind == "d":
                values.append(float(body))
            elif kind == "i":
                values.append(int(body))
            elif kind == "a":
                if body == "none":
                    values.append(None)
                else:
                    shape, *points = body.split(";")
                    rows, columns = (int(v) for v in shape.split("x"))
                    values.append((rows, columns, [tuple(float(v) for v in p.split(",")) for p in points]))
            elif f == "o":
                values.append("out")
            else:
                raise AssertionError(f"unreadable stub log field '{f}'")
        calls.append((fields[0], values))
    return calls


class StubLog:
    """A fresh log file for the stub library, and the environment that points the library
    loader (CLI or Python) at the stub."""

    def __init__(self, status=None):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "stub.log")
        self.env = dict(os.environ, ZELT_LIBRARY=path_from_env("ZELT_STUB_LIBRARY"), ZELT_STUB_LOG=self.path)
        if status is not None:
            self.env["ZELT_STUB_STATUS"] = str(status)

    def calls(self):
        return parse_stub_log(self.path)

    def close(self):
        self.dir.cleanup()


def run_cli(args, env=None, library=None, cwd=None):
    """(exit status, stdout, stderr) of the zelt command."""
    e = dict(env if env is not None else os.environ)
    if library is not None:
        e["ZELT_LIBRARY"] = library
    p = subprocess.run([path_from_env("ZELT_CLI")] + list(args), capture_output=True, text=True,
                       env=e, cwd=cwd, timeout=120)
    return p.returncode, p.stdout, p.stderr


def cli_table():
    status, out, err = run_cli(["list", "--json"], library=path_from_env("ZELT_STUB_LIBRARY"))
    if status != 0:
        raise AssertionError(err)
    return json.loads(out)


def reference_results():
    """{case: (status, [results])} from the C host calling the real library, or
    {case: None} for a case whose export the library lacks."""
    out = subprocess.run([path_from_env("ZELT_REFERENCE_HOST"), path_from_env("ZELT_REAL_LIBRARY")],
                         capture_output=True, text=True, check=True, timeout=120).stdout
    cases = {}
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[1] == "unavailable":
            cases[fields[0]] = None
        else:
            cases[fields[0]] = (int(fields[1]), [float(v) for v in fields[2:]])
    return cases


# The cases the C host prices, as the command line and the Python package take them: the
# command, its options, and the Python function's keyword arguments. Their order of results
# is the export's.
CURVE = [(0.25, 0.030), (0.5, 0.032), (1.0, 0.035), (2.0, 0.038), (3.0, 0.040), (5.0, 0.042),
         (7.0, 0.043), (10.0, 0.044)]
DIVIDENDS = [(0.25, 1.5), (0.75, 1.5)]

REFERENCE_CASES = [
    ("black-scholes-call", "black-scholes",
     ["--spot", "100", "--strike", "95", "--rate", "0.05", "--maturity", "0.75",
      "--dividend-yield", "0.01", "--volatility", "0.25", "--call"],
     dict(spot=100.0, strike=95.0, rate=0.05, maturity=0.75, dividend_yield=0.01,
          volatility=0.25, is_call=True)),
    ("black-scholes-put-dividends", "black-scholes",
     ["--spot", "100", "--strike", "105", "--rate", "0.05", "--maturity", "1",
      "--dividends", os.path.join(DATA, "dividends.csv"), "--volatility", "0.3", "--put"],
     dict(spot=100.0, strike=105.0, rate=0.05, maturity=1.0, dividends=DIVIDENDS,
          volatility=0.3, is_call=False)),
]
