"""Shared by the tools' tests: where the built programs are, the exports as include/zelt.h
declares them, and the C reference host's results."""

import json
import os
import re
import shutil
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(HERE, "data")


# Where a Release build in build/ puts each program, for runs outside ctest.
_BUILT = {
    "ZELT_CLI": "build/tools/cli/zelt",
    "ZELT_REAL_LIBRARY": "build/libzelt.so",
    "ZELT_SAFEARRAY_LIBRARY": "build/libzelt_safearray.so",
    "ZELT_REFERENCE_HOST": "build/tests-tools/zelt_reference_host",
    "ZELT_SVG_SAMPLE": "build/tests-tools/zelt_svg_sample",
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


def run_cli(args, env=None, library=None, cwd=None):
    """(exit status, stdout, stderr) of the zelt command."""
    e = dict(env if env is not None else os.environ)
    if library is not None:
        e["ZELT_LIBRARY"] = library
    p = subprocess.run([path_from_env("ZELT_CLI")] + list(args), capture_output=True, text=True,
                       env=e, cwd=cwd, timeout=120)
    return p.returncode, p.stdout, p.stderr


def cli_table():
    """The command line's view of the engine's catalog (zelt list --json): per function its
    command, Python name, display kind, and its parameters in the export's order, each with the
    option that sets it ("result" for results, whose "result" is the result's name)."""
    status, out, err = run_cli(["list", "--json"])
    if status != 0:
        raise AssertionError(err)
    table = []
    for f in json.loads(out)["functions"]:
        arguments = {a["name"]: a for a in f["arguments"]}
        tables = {t["name"]: t for t in f["tables"]}
        results = {r.get("parameter", r["name"]): r for r in f["results"]}
        args = []
        for p in f["parameters"]:
            if p in arguments:
                a = arguments[p]
                entry = {"name": p, "kind": a["kind"], "option": a.get("on", p.replace("_", "-"))}
                if a["kind"] == "flag":
                    entry["off_option"] = a.get("off", "")
                args.append(entry)
            elif p in tables:
                args.append({"name": p, "kind": "table", "option": "curve" if p == "zero_curve" else p})
            elif p in results:
                args.append({"name": p, "kind": "result", "result": results[p]["name"]})
            else:
                args.append({"name": p, "kind": "grid"})
        display = "" if not f["display"] else "equity" if f["name"] == "equity_tree_display" else "short_rate"
        table.append({"command": f["name"].replace("_", "-"), "python": f["name"], "export": f["export"],
                      "display": display, "arguments": args})
    return table


def reference_results(today=None):
    """{case: (status, [results])} from the C host calling the real library, or
    {case: None} for a case whose export the library lacks. With today (YYYY-MM-DD) the host
    runs under faketime, so that the exports' clock reads that date."""
    host = [path_from_env("ZELT_REFERENCE_HOST"), path_from_env("ZELT_REAL_LIBRARY")]
    if today is not None:
        if shutil.which("faketime") is None:
            raise unittest.SkipTest("faketime is not installed")
        if os.environ.get("ZELT_SANITIZED"):
            raise unittest.SkipTest("faketime cannot preload before a sanitizer's runtime")
        host = [os.path.join(SOURCE, "scripts", "pinned-clock"), today + " 12:00:00"] + host
    out = subprocess.run(host, capture_output=True, text=True, check=True, timeout=120).stdout
    cases = {}
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[1] == "unavailable":
            cases[fields[0]] = None
        else:
            cases[fields[0]] = (int(fields[1]), [float(v) for v in fields[2:]])
    return cases


# The cases the C host prices (reference_host.c), as the Python package takes them: the case,
# the function and its keyword arguments. cli_options turns them into the command line's.
CURVE = [(0.25, 0.030), (0.5, 0.032), (1.0, 0.035), (2.0, 0.038), (3.0, 0.040), (5.0, 0.042),
         (7.0, 0.043), (10.0, 0.044)]
DIVIDENDS = [(0.25, 1.5), (0.75, 1.5)]
CURVE_FILE = os.path.join(DATA, "curve.csv")
DIVIDENDS_FILE = os.path.join(DATA, "dividends.csv")

REFERENCE_CASES = [
    ("black-scholes-call", "black_scholes",
     dict(spot=100.0, strike=95.0, rate=0.05, maturity=0.75, dividend_yield=0.01, volatility=0.25, is_call=True)),
    ("black-scholes-put-dividends", "black_scholes",
     dict(spot=100.0, strike=105.0, rate=0.05, maturity=1.0, dividends=DIVIDENDS, volatility=0.3, is_call=False)),
    ("barrier-down-out-call", "barrier",
     dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, dividend_yield=0.02, barrier=90.0,
          volatility=0.25, barrier_type="down-out", is_call=True)),
    ("barrier-up-in-put", "barrier",
     dict(spot=100.0, strike=105.0, rate=0.05, maturity=0.5, barrier=120.0, volatility=0.3,
          barrier_type="up-in", is_call=False)),
    ("compound-call-on-call", "compound",
     dict(spot=100.0, compound_strike=5.0, underlying_strike=100.0, rate=0.05, dividend_yield=0.01,
          volatility=0.25, compound_maturity=0.5, underlying_maturity=1.0, underlying_kind="call", is_call=True)),
    ("compound-put-on-put", "compound",
     dict(spot=100.0, compound_strike=4.0, underlying_strike=100.0, rate=0.05, dividend_yield=0.01,
          volatility=0.25, compound_maturity=0.5, underlying_maturity=1.0, underlying_kind="put", is_call=False)),
    ("lookback-call", "lookback",
     dict(spot=100.0, rate=0.05, dividend_yield=0.01, volatility=0.3, maturity=1.0, maximum_so_far=110.0,
          minimum_so_far=90.0, is_call=True)),
    ("lookback-put", "lookback",
     dict(spot=100.0, rate=0.05, dividend_yield=0.01, volatility=0.3, maturity=1.0, maximum_so_far=110.0,
          minimum_so_far=90.0, is_call=False)),
    ("average-price-call", "average_price",
     dict(spot=100.0, strike=100.0, rate=0.05, dividend_yield=0.01, volatility=0.25, maturity=1.0,
          average_so_far=98.0, elapsed_time=0.25, is_call=True)),
    ("chooser", "chooser",
     dict(spot=100.0, strike=100.0, rate=0.05, dividend_yield=0.01, volatility=0.25, maturity=1.0, choice_time=0.5)),
    ("binary-cash-call-dividends", "binary",
     dict(spot=100.0, strike=100.0, rate=0.05, dividend_yield=0.01, dividends=DIVIDENDS, volatility=0.25,
          maturity=1.0, cash_amount=10.0, binary_kind="cash", is_call=True)),
    ("binary-asset-put", "binary",
     dict(spot=100.0, strike=100.0, rate=0.05, dividend_yield=0.01, volatility=0.25, maturity=1.0,
          binary_kind="asset", is_call=False)),
    ("equity-tree-american-put-dividends", "equity_tree",
     dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, dividends=DIVIDENDS, volatility=0.3,
          steps=100, american_flag=True, is_call=False)),
    ("equity-tree-european-call", "equity_tree",
     dict(spot=100.0, strike=95.0, rate=0.05, maturity=0.5, dividend_yield=0.02, dividends=DIVIDENDS,
          volatility=0.25, steps=50, is_call=True, dividends_flag=False)),
    ("equity-tree-display", "equity_tree_display",
     dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, dividends=DIVIDENDS, volatility=0.3,
          steps=8, american_flag=True, is_call=False)),
    ("bond-price", "bond_price",
     dict(bond_maturity=5.25, coupon_rate=0.05, principal=100.0, frequency=2, zero_curve=CURVE)),
    ("bond-price2-dirty", "bond_price2",
     dict(bond_maturity=5.25, coupon_rate=0.05, principal=100.0, frequency=2, dirty_price_flag=True,
          zero_curve=CURVE)),
    ("swap", "swap",
     dict(swap_start=0.5, swap_maturity=5.0, fixed_rate=0.04, principal=100.0, frequency=4, zero_curve=CURVE)),
    ("black-bond-option", "black_bond_option",
     dict(bond_maturity=5.0, coupon_rate=0.05, principal=100.0, frequency=2, option_maturity=1.0, strike=100.0,
          yield_volatility=0.1, call_flag=True, clean_strike_flag=True, zero_curve=CURVE)),
    ("black-swap-option", "black_swap_option",
     dict(option_maturity=1.0, swap_maturity=5.0, fixed_rate=0.04, principal=100.0, frequency=2,
          volatility=0.2, receive_fixed_flag=False, zero_curve=CURVE)),
    ("black-cap", "black_cap",
     dict(start_years=0.5, end_years=5.0, cap_rate=0.04, principal=100.0, frequency=4, volatility=0.2,
          cap_flag=True, zero_curve=CURVE)),
    ("vorlex-bond-option", "vorlex_bond_option",
     dict(bond_maturity=5.0, coupon_rate=0.05, principal=100.0, frequency=2, option_maturity=1.0, strike=100.0,
          volatility=0.01, reversion=0.1, call_flag=True, clean_strike_flag=True, zero_curve=CURVE)),
    ("vorlex-swap-option", "vorlex_swap_option",
     dict(option_maturity=1.0, swap_maturity=5.0, fixed_rate=0.04, principal=100.0, frequency=2,
          volatility=0.01, reversion=0.1, receive_fixed_flag=True, zero_curve=CURVE)),
    ("vorlex-floor", "vorlex_cap",
     dict(start_years=0.5, end_years=5.0, cap_rate=0.04, principal=100.0, frequency=4, volatility=0.01,
          reversion=0.1, cap_flag=False, zero_curve=CURVE)),
    ("tree-bond-option-american", "tree_bond_option",
     dict(bond_maturity=5.0, coupon_rate=0.05, principal=100.0, frequency=2, option_maturity=1.0, strike=100.0,
          call_flag=True, american_flag=True, clean_strike_flag=True, zero_curve=CURVE, volatility=0.01,
          reversion=0.1, steps=50, model="normal")),
    ("tree-bond-option-lognormal-put", "tree_bond_option",
     dict(bond_maturity=5.0, coupon_rate=0.05, principal=100.0, frequency=2, option_maturity=1.0, strike=101.0,
          call_flag=False, zero_curve=CURVE, volatility=0.2, reversion=0.1, steps=30, model="lognormal")),
    ("tree-swap-option", "tree_swap_option",
     dict(option_maturity=1.0, swap_maturity=5.0, fixed_rate=0.04, principal=100.0, frequency=2,
          receive_fixed_flag=True, zero_curve=CURVE, volatility=0.01, reversion=0.1, steps=25)),
    ("tree-cap", "tree_cap",
     dict(cap_start=0.5, cap_maturity=5.0, cap_rate=0.04, principal=100.0, frequency=4, cap_flag=True,
          zero_curve=CURVE, volatility=0.01, reversion=0.1, steps=50)),
    ("bond-tree-rate-delta", "bond_tree_rate_delta",
     dict(bond_maturity=5.0, option_maturity=1.0, zero_curve=CURVE, volatility=0.01, reversion=0.1, steps=50)),
    ("cap-tree-rate-delta", "cap_tree_rate_delta",
     dict(cap_start=0.5, cap_maturity=5.0, frequency=4, zero_curve=CURVE, volatility=0.01, reversion=0.1,
          steps=50)),
    ("tree-bond-display", "tree_bond_display",
     dict(bond_maturity=5.0, coupon_rate=0.05, principal=100.0, frequency=2, option_maturity=1.0, strike=100.0,
          call_flag=True, american_flag=True, clean_strike_flag=True, zero_curve=CURVE, volatility=0.01,
          reversion=0.1, steps=6)),
]


def entry_for(table, python_name):
    return next(e for e in table if e["python"] == python_name)


def cli_options(entry, kwargs):
    """The command and options that give the export the same arguments as kwargs; the shared
    curve and dividends come from their files in data/."""
    options = [entry["command"]]
    for a in entry["arguments"]:
        if a["name"] not in kwargs:
            continue
        v = kwargs[a["name"]]
        kind = a["kind"]
        if kind == "flag":
            options.append("--" + (a["option"] if v else a["off_option"]))
        elif kind == "table":
            path = CURVE_FILE if v == CURVE else DIVIDENDS_FILE if v == DIVIDENDS else None
            options += ["--" + a["option"], path or ",".join(f"{x!r}:{y!r}" for x, y in v)]
        else:
            options += ["--" + a["option"], str(v)]
    return options


def display_figures(price, steps, second):
    """What the C host prints for a display: the price and the sums, in row order, of the
    option values and of second(node) over the tree's nodes."""
    values = 0.0
    others = 0.0
    for s in steps:
        for n in s["nodes"] if isinstance(s, dict) else s.nodes:
            values += n["value"] if isinstance(n, dict) else n.value
            others += second(n)
    return [price, values, others]
