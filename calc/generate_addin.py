#!/usr/bin/env python3
"""Writes the Calc add-in's interface (XZelt.idl) and its table of functions (zelt_calc_table.py)
from the engine's catalog, so that every catalog function is a cell formula with no hand-written
wrapper: ZELT.<NAME>(inputs in the export's order; today).

    generate_addin.py OUTPUT_DIR        (the zelt package must import, on the built engine)

Each argument is an IDL `any`: Calc then passes a number, a text, an empty argument or a cell
range as it is, and the add-in reads it as the catalog says (zelt_calc.py). Each function returns
a two-dimensional array: its results across one row, or one text cell naming what was wrong."""

import os
import pprint
import sys

PREFIX = "ZELT."
MODULE = ("org", "zelt", "calc")
TODAY = {"name": "today", "kind": "date", "required": False,
         "help": "valuation date, a Calc date (or YYYY-MM-DD text); empty: today's local date"}


def method_name(name):
    """The IDL method of a catalog function: black_scholes -> blackScholes."""
    head, *rest = name.split("_")
    return head + "".join(p.capitalize() for p in rest)


def display_name(name):
    """The cell name of a catalog function: black_scholes -> ZELT.BLACKSCHOLES."""
    return PREFIX + name.replace("_", "").upper()


def argument_help(entry, kind):
    if kind == "table":
        need = "required" if entry.get("required") else "optional"
        return f"{entry.get('help', '')} ({need}; a range of two columns, {entry.get('x', 'x')} and {entry.get('y', 'y')})"
    if kind == "flag":
        return f"TRUE or 1: {entry.get('on_help', '')}; FALSE or 0: {entry.get('off_help', '')}"
    if kind == "choice":
        words = ", ".join(f"{c['word']} ({c['code']})" for c in entry.get("choices", []))
        return f"{entry.get('help', '')}: one of {words}"
    unit = f" [{entry['unit']}]" if entry.get("unit") else ""
    default = entry.get("default")
    if isinstance(default, (int, float)) and not isinstance(default, bool):
        unit += f"; default {default}"
    return f"{entry.get('help', '')}{unit}"


def functions(catalog):
    """One row per formula: its names, its inputs (name, kind, help) and its results."""
    out = []
    for f in catalog["functions"]:
        scalars = {a["name"]: a for a in f.get("arguments", [])}
        tables = {t["name"]: t for t in f.get("tables", [])}
        order = [p for p in f.get("parameters", []) if p in scalars or p in tables]
        inputs = []
        for name in order:
            entry, kind = (scalars[name], scalars[name]["kind"]) if name in scalars else (tables[name], "table")
            required = bool(entry.get("required")) if kind == "table" else entry.get("default") is None
            inputs.append({"name": name, "kind": kind, "required": required, "help": argument_help(entry, kind)})
        inputs.append(dict(TODAY))
        if f.get("display"):  # which of its grids the formula returns
            words = ", ".join(g["name"] for g in f["grids"])
            inputs.insert(0, {"name": "grid", "kind": "grid", "required": False,
                              "help": f"the grid to show: one of {words}; empty: {f['grids'][0]['name']}"})
        out.append({"name": f["name"], "method": method_name(f["name"]), "display": display_name(f["name"]),
                    "summary": f.get("summary", ""), "inputs": inputs, "display_grids": [
                        g["name"] for g in f.get("grids", [])],
                    "results": [r.get("result") or r["name"] for r in f.get("results", [])]})
    return out


# The formulas on the risk library, one per function it takes (each argument its own, as Calc's
# array formulas need), and the curve from quotes.
PRICE = {"name": "price", "kind": "number", "required": True, "help": "the price to match"}
MEASURE = {"name": "measure", "kind": "measure", "required": False,
           "help": "one of price, delta, gamma, vega, rho_bp, theta, dv01; empty: every one the function has, "
                   "across a row"}
QUOTES = {"name": "quotes", "kind": "quotes", "required": True,
          "help": "a range of quotes: instrument, maturity, quote, frequency, start, coupon, dirty (a header row "
                  "naming them may come first)"}


def measure_rows(catalog, rows):
    by_name = {r["name"]: r for r in rows}
    measures = {m["name"]: m for m in catalog["measures"]}
    out = []
    iv = measures["implied_volatility"]
    for name in iv["functions"]:
        r = by_name[name]
        out.append({"name": name, "measure": "implied_volatility", "method": "impliedVolatility" + method_name(name)[0]
                    .upper() + method_name(name)[1:], "display": PREFIX + "IMPLIEDVOL." + r["display"][len(PREFIX):],
                    "summary": f"the volatility at which {name} prices at the given price ({iv['summary']})",
                    "inputs": [PRICE] + [i for i in r["inputs"] if i["name"] != iv["solves"][name]]})
    greeks = sorted({f for m in catalog["measures"] if "greek" in m for f in m["functions"]})
    for name in greeks:
        r = by_name[name]
        out.append({"name": name, "measure": "risk", "method": "risk" + r["method"][0].upper() + r["method"][1:],
                    "display": PREFIX + "RISK." + r["display"][len(PREFIX):],
                    "summary": f"bumped sensitivities of {name}", "inputs": [MEASURE] + r["inputs"]})
    for name in measures["key_rate_deltas"]["functions"]:
        r = by_name[name]
        out.append({"name": name, "measure": "key_rates", "method": "keyRates" + r["method"][0].upper() + r["method"][1:],
                    "display": PREFIX + "KEYRATES." + r["display"][len(PREFIX):],
                    "summary": f"{measures['key_rate_deltas']['summary']}: per basis point, across a row",
                    "inputs": r["inputs"]})
    out.append({"name": "bootstrap", "measure": "curve", "method": "curve", "display": PREFIX + "CURVE",
                "summary": "the zero curve bootstrapped from quotes: one row per knot, years and zero rate",
                "inputs": [QUOTES, dict(TODAY)]})
    return out


def idl(rows):
    lines = ["#include <com/sun/star/uno/XInterface.idl>", ""]
    lines += [f"module {m} {{" for m in MODULE]
    lines.append("interface XZelt : com::sun::star::uno::XInterface {")
    for r in rows:
        args = ", ".join(f"[in] any {method_name(i['name'])}" for i in r["inputs"])
        lines.append(f"    sequence< sequence< any > > {r['method']}({args});")
    lines.append("};")
    lines += ["};"] * len(MODULE)
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1]
    import zelt
    rows = functions(zelt.CATALOG)
    measures = measure_rows(zelt.CATALOG, rows)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "XZelt.idl"), "w") as f:
        f.write(idl(rows + measures))
    with open(os.path.join(out, "zelt_calc_table.py"), "w") as f:
        f.write('"""The add-in\'s formulas, written by calc/generate_addin.py from the engine\'s catalog."""\n\n')
        f.write(f"INTERFACE = {'.'.join(MODULE + ('XZelt',))!r}\n")
        f.write(f"FUNCTIONS = {pprint.pformat(rows, width=110, sort_dicts=False)}\n")
        f.write(f"MEASURES = {pprint.pformat(measures, width=110, sort_dicts=False)}\n")


if __name__ == "__main__":
    main()
