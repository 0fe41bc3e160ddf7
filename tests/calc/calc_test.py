"""The Calc add-in in the real LibreOffice Calc, headless: install zelt.oxt into a throwaway
profile, make a workbook of formulas, recalculate, read every cell through UNO and compare with
the zelt package on the same engine, bit for bit.

    /usr/bin/python3 tests/calc/calc_test.py build/calc/zelt.oxt
(with PYTHONPATH=python and ZELT_ENGINE_LIBRARY=build/engine/libzelt_engine.so, as CTest sets)

The rows are examples/book.csv's (every catalog function but the display grids), priced as of a
fixed date given in each formula's today argument; the reference is zelt.price_book on the same
rows and date."""

import datetime
import math
import os
import sys
import unittest

import pandas as pd
import uno
from com.sun.star.beans import PropertyValue

import zelt
from zelt._book import _header_name, _names_of

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from office import Office  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")
TODAY = datetime.date(2026, 3, 16)
CALC_DAY_ZERO = datetime.date(1899, 12, 30)
OXT = None
OFFICE = DESKTOP = None


def setUpModule():
    global OFFICE, DESKTOP
    OFFICE = Office(OXT)
    DESKTOP = OFFICE.start()


def tearDownModule():
    OFFICE.stop(DESKTOP)


def display_name(function):
    return "ZELT." + function.replace("_", "").upper()


def read_pairs(name):
    frame = pd.read_csv(os.path.join(EXAMPLES, name))
    return [(float(x), float(y)) for x, y in frame.itertuples(index=False)]


def same(a, b):
    """Equal bit for bit (NaN equals NaN)."""
    return a.hex() == b.hex() if not (math.isnan(a) and math.isnan(b)) else True


class Sheet:
    """A new Calc document with a Tables sheet holding the example curve and dividends."""

    def __init__(self):
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        self.doc = DESKTOP.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
        sheets = self.doc.Sheets
        self.sheet = sheets.getByIndex(0)
        sheets.insertNewByName("Tables", 1)
        tables = sheets.getByName("Tables")
        self.ranges = {}
        for column, (key, file) in enumerate((("curve.csv", "curve.csv"), ("dividends.csv", "dividends.csv"))):
            pairs = read_pairs(file)
            for i, (x, y) in enumerate(pairs):
                tables.getCellByPosition(2 * column, i).setValue(x)
                tables.getCellByPosition(2 * column + 1, i).setValue(y)
            a, b = "ABCD"[2 * column], "ABCD"[2 * column + 1]
            self.ranges[key] = f"$Tables.${a}$1:${b}${len(pairs) + 3}"  # three empty rows: skipped

    def cell(self, column, row):
        return self.sheet.getCellByPosition(column, row)

    def address(self, column, row):
        return f"${self.column_name(column)}${row + 1}"

    @staticmethod
    def column_name(column):
        name = ""
        column += 1
        while column:
            column, r = divmod(column - 1, 26)
            name = chr(65 + r) + name
        return name

    def recalculate(self):
        self.doc.calculateAll()

    def close(self):
        self.doc.close(True)


def book_rows():
    """(id, catalog function, {argument: cell value}) of each priced row of the example book."""
    frame = pd.read_csv(os.path.join(EXAMPLES, "book.csv"), dtype=str, keep_default_na=False)
    rows = []
    for record in frame.to_dict("records"):
        function = record["command"].replace("-", "_")
        if zelt.FUNCTIONS[function].info.display:
            continue
        if function == "bond_price" and record.get("dirty", "").strip() in ("1", "true"):
            function = "bond_price2"  # the book's rule: bond_price with a true dirty cell
        names = _names_of(function)
        values = {}
        for column, cell in record.items():
            key = names.get(_header_name(column))
            if key is None or not cell.strip():
                continue
            argument, negated = key
            if negated:
                cell = "0" if cell.strip() in ("1", "true") else "1"
            values[argument] = cell.strip()
        rows.append((record["id"], function, values))
    return rows


class BookTest(unittest.TestCase):
    """Every formula of the example book equals zelt.price_book's row, every result, bit for bit;
    flags go in as TRUE()/FALSE(), choices as words, tables as ranges, the date as a Calc date."""

    def test_every_book_row_equals_the_engine(self):
        rows = book_rows()
        frame = pd.read_csv(os.path.join(EXAMPLES, "book.csv"))
        frame = frame[frame["id"].isin([r[0] for r in rows])]
        expected = zelt.price_book(frame, today=TODAY, directory=EXAMPLES).set_index("id")
        sheet = Sheet()
        try:
            date = sheet.cell(0, 0)
            date.setValue(float((TODAY - CALC_DAY_ZERO).days))
            placed = []
            for r, (row_id, function, values) in enumerate(rows, start=1):
                info = zelt.FUNCTIONS[function].info
                args, column = [], 0
                for name in info.inputs:
                    cell = values.get(name)
                    if name in info.table_by_name:
                        args.append(sheet.ranges[cell] if cell else "")
                        continue
                    if cell is None:
                        args.append("")
                        continue
                    kind = info.by_name[name].kind
                    target = sheet.cell(column, r)
                    if kind == "flag":
                        args.append("TRUE()" if cell in ("1", "true") else "FALSE()")
                        continue
                    if kind == "choice":
                        target.setString(cell)
                    else:
                        target.setValue(float(cell))
                    args.append(sheet.address(column, r))
                    column += 1
                args.append("$A$1")
                first = 20
                formula = f"={display_name(function)}({';'.join(args)})"
                width = len(info.results)
                area = sheet.sheet.getCellRangeByPosition(first, r, first + width - 1, r)
                area.setArrayFormula(formula)
                placed.append((row_id, info, r, first, formula))
            sheet.recalculate()
            failures = []
            for row_id, info, r, first, formula in placed:
                for k, result in enumerate(info.results):
                    cell = sheet.cell(first + k, r)
                    want = float(expected.loc[row_id, result])
                    got = float("nan") if cell.getString().startswith(f"{info.name}:") else cell.getValue()
                    if cell.getError() or not same(got, want):
                        failures.append(f"{row_id} {result}: Calc {got!r} ({cell.getString()!r}), "
                                        f"engine {want!r}; {formula}")
            self.assertEqual(failures, [], "\n".join(failures))
            self.assertEqual(len(placed), len(rows))
        finally:
            sheet.close()


if __name__ == "__main__":
    OXT = sys.argv.pop(1)
    unittest.main()
