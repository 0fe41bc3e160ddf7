#!/usr/bin/env python3
"""A sheet of Black-Scholes cells recalculated by the real Calc, headless: the add-in's
=ZELT.BLACKSCHOLES against the same prices written with Calc's own functions (NORM.S.DIST, EXP,
LN, SQRT), in one office, the same inputs, one document each, repeated; medians and ranges.

    PYTHONPATH=python /usr/bin/python3 calc/bench_cells.py build/calc/zelt.oxt [ROWS] [REPEATS]"""

import os
import statistics
import sys
import time

import uno  # noqa: F401  (the com.sun.star imports need its import hook)
from com.sun.star.beans import PropertyValue

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "calc"))
from office import Office  # noqa: E402

ZELT = "=ZELT.BLACKSCHOLES(A{r};B{r};C{r};D{r};;;E{r};1)"
# One array formula over the column: the add-in prices every row in one engine call.
COLUMN = "=ZELT.BLACKSCHOLES(A1:A{n};B1:B{n};C1:C{n};D1:D{n};;;E1:E{n};1)"
# The call's price (Black and Scholes 1973), d1 and d2 as usual.
OWN = ("=A{r}*NORM.S.DIST((LN(A{r}/B{r})+(C{r}+E{r}^2/2)*D{r})/(E{r}*SQRT(D{r}));1)"
       "-B{r}*EXP(-C{r}*D{r})*NORM.S.DIST((LN(A{r}/B{r})+(C{r}-E{r}^2/2)*D{r})/(E{r}*SQRT(D{r}));1)")


def sheet(desktop, formula, rows):
    hidden = PropertyValue()
    hidden.Name, hidden.Value = "Hidden", True
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    s = doc.Sheets.getByIndex(0)
    data = tuple((80.0 + 40.0 * i / rows, 100.0, 0.05, 1.0, 0.2) for i in range(rows))
    s.getCellRangeByName(f"A1:E{rows}").setDataArray(data)
    if formula == COLUMN:
        s.getCellRangeByName(f"F1:F{rows}").setArrayFormula(formula.format(n=rows))
    else:
        s.getCellRangeByName(f"F1:F{rows}").setFormulaArray(tuple((formula.format(r=r),) for r in range(1, rows + 1)))
    return doc, s


def main():
    oxt = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    office = Office(oxt)
    desktop = office.start()
    try:
        docs = {name: sheet(desktop, f, rows) for name, f in (("zelt", ZELT), ("zelt-column", COLUMN),
                                                                ("calc", OWN))}
        times = {name: [] for name in docs}
        for _ in range(repeats):
            for name, (doc, _) in docs.items():
                start = time.perf_counter()
                doc.calculateAll()
                times[name].append(time.perf_counter() - start)
        zs, cs = docs["zelt"][1], docs["calc"][1]
        worst = max(abs(zs.getCellByPosition(5, r).getValue() - cs.getCellByPosition(5, r).getValue())
                    for r in range(0, rows, max(rows // 100, 1)))
        for name, t in times.items():
            print(f"{name}: {rows} cells, median {statistics.median(t) * 1e3:.1f} ms "
                  f"(range {min(t) * 1e3:.1f} to {max(t) * 1e3:.1f}), {repeats} recalculations")
        for name in ("zelt", "zelt-column"):
            ratio = statistics.median(times[name]) / statistics.median(times["calc"])
            print(f"{name} / Calc's own functions: {ratio:.2f}")
        same = all(zs.getCellByPosition(5, r).getValue() == docs["zelt-column"][1].getCellByPosition(5, r).getValue()
                   for r in range(rows))
        print(f"a cell per row and one column formula equal bit for bit: {same}; "
              f"largest difference from Calc's own functions sampled: {worst:.2e}")
        for doc, _ in docs.values():
            doc.close(True)
    finally:
        office.stop(desktop)


if __name__ == "__main__":
    main()
