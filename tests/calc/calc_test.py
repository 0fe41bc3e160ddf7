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
import uno  # noqa: F401  (the com.sun.star imports need its import hook)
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


# Cells of the CellsTest sheet: (address, value); the formulas refer to them.
INPUTS = {"spot": ("$B$1", 100.0), "strike": ("$B$2", 95.0), "rate": ("$B$3", 0.05), "maturity": ("$B$4", 0.75),
          "volatility": ("$B$5", 0.25), "date": ("$B$6", float((TODAY - CALC_DAY_ZERO).days)),
          "bond_maturity": ("$B$7", 5.25), "coupon": ("$B$8", 0.05), "principal": ("$B$9", 100.0)}
BS = "=ZELT.BLACKSCHOLES($B$1;$B$2;$B$3;$B$4;;;$B$5;{flag}{today})"
BOND = "=ZELT.BONDPRICE($B$7;$B$8;$B$9;{frequency};{curve}{today})"
S, K, R, T, V = 100.0, 95.0, 0.05, 0.75, 0.25
SPOTS = (90.0, 100.0, 110.0)
BS_ARGS = dict(spot=S, strike=K, rate=R, maturity=T, volatility=V)
BOND_ARGS = dict(bond_maturity=5.25, coupon_rate=0.05, principal=100.0, frequency=2)
CURVE = "$Tables.$A$1:$B$11"

# (formula, the package call it means): the cell's single value is that call's first result.
READS = [
    (BS.format(flag="TRUE()", today=""), ("black_scholes", dict(BS_ARGS, is_call=True))),
    (BS.format(flag="0", today=""), ("black_scholes", dict(BS_ARGS, is_call=False))),
    (BS.format(flag='"put"', today=""), ("black_scholes", dict(BS_ARGS, is_call=False))),  # the flag's off word
    (BS.format(flag='" Yes "', today=""), ("black_scholes", dict(BS_ARGS, is_call=True))),  # a cell word, trimmed
    ('=ZELT.BARRIER($B$1;$B$2;$B$3;$B$4;;90;$B$5;"down-out";1)',
     ("barrier", dict(BS_ARGS, barrier=90.0, barrier_type="down-out", is_call=True))),
    ("=ZELT.BARRIER($B$1;$B$2;$B$3;$B$4;;90;$B$5;8;1)",  # a choice's code
     ("barrier", dict(BS_ARGS, barrier=90.0, barrier_type=8, is_call=True))),
    ("=ZELT.LOOKBACK($B$1;$B$3;;$B$5;$B$4;;;1)", ("lookback", dict(spot=S, rate=R, volatility=V, maturity=T,
                                                                    is_call=True))),  # maxima default to spot
    ("=ZELT.BLACKSCHOLES($B$1;$B$2;$B$3;$B$4;;$Tables.$C$1:$D$7;$B$5;1)",
     ("black_scholes", dict(BS_ARGS, is_call=True, dividends=read_pairs("dividends.csv")))),
    (BOND.format(frequency=2, curve=CURVE, today=";$B$6"),
     ("bond_price", dict(BOND_ARGS, zero_curve=read_pairs("curve.csv"), today=TODAY))),
    (BOND.format(frequency=2, curve=CURVE, today=';"2026-02-28"'),
     ("bond_price", dict(BOND_ARGS, zero_curve=read_pairs("curve.csv"), today="2026-02-28"))),
    (BOND.format(frequency=2, curve=CURVE, today=";DATE(2026;2;28)"),
     ("bond_price", dict(BOND_ARGS, zero_curve=read_pairs("curve.csv"), today="2026-02-28"))),
    (BOND.format(frequency=2, curve=CURVE, today=""),  # no date: the local date, as the package's default
     ("bond_price", dict(BOND_ARGS, zero_curve=read_pairs("curve.csv")))),
]

# (formula, the argument its error names, the package call that words the same message or None).
ERRORS = [
    (BS.format(flag="1", today="").replace("$B$5", "-0.2"), "volatility",
     ("black_scholes", dict(BS_ARGS, volatility=-0.2, is_call=True))),
    (BS.format(flag='"maybe"', today=""), "is_call", ("black_scholes", dict(BS_ARGS, is_call="maybe"))),
    (BS.format(flag="2", today=""), "is_call", ("black_scholes", dict(BS_ARGS, is_call=2))),
    ('=ZELT.BARRIER($B$1;$B$2;$B$3;$B$4;;90;$B$5;"sideways";1)', "barrier_type",
     ("barrier", dict(BS_ARGS, barrier=90.0, barrier_type="sideways", is_call=True))),
    ('=ZELT.BLACKSCHOLES("abc";$B$2;$B$3;$B$4;;;$B$5;1)', "spot",
     ("black_scholes", dict(BS_ARGS, spot="abc", is_call=True))),
    ("=ZELT.BLACKSCHOLES($B$1;$B$2;$B$3;$B$4;;;;1)", "volatility", None),
    (BOND.format(frequency=2.5, curve=CURVE, today=""), "frequency",
     ("bond_price", dict(BOND_ARGS, frequency=2.5, zero_curve=read_pairs("curve.csv")))),
    (BOND.format(frequency=2, curve="$Tables.$A$1:$C$11", today=""), "zero_curve", None),
    (BOND.format(frequency=2, curve="", today=""), "zero_curve", None),
    (BOND.format(frequency=2, curve=CURVE, today=';"2026-13-01"'), "today",
     ("bond_price", dict(BOND_ARGS, zero_curve=read_pairs("curve.csv"), today="2026-13-01"))),
]


def package_call(call):
    function, keywords = call
    return getattr(zelt, function)(**keywords)


def package_message(call):
    try:
        package_call(call)
    except (zelt.ZeltError, TypeError, ValueError) as e:
        return str(e)
    raise AssertionError(f"the package priced {call}")


class CellsTest(unittest.TestCase):
    """How cells are read (flags, choices, tables, dates, empty arguments), results as arrays,
    and error cells naming the argument."""

    @classmethod
    def setUpClass(cls):
        cls.sheet = Sheet()
        for address, value in INPUTS.values():
            cls.sheet.sheet.getCellRangeByName(address).setValue(value)
        formulas = [f for f, _ in READS] + [f for f, _, _ in ERRORS]
        for r, formula in enumerate(formulas):
            cls.sheet.cell(3, r).setFormula(formula)
        # Price and the five Greeks across a row as an array formula.
        cls.sheet.sheet.getCellRangeByName("E1:J1").setArrayFormula(BS.format(flag="1", today=""))
        # A range of spots: one row of results per spot, from one engine call.
        for r, spot in enumerate(SPOTS):
            cls.sheet.sheet.getCellRangeByName(f"B{10 + r}").setValue(spot)
        cls.sheet.sheet.getCellRangeByName("B13").setString("abc")
        cls.sheet.sheet.getCellRangeByName("E3:J5").setArrayFormula(BS.format(flag="1", today="").replace(
            "$B$1;", "$B$10:$B$12;"))
        tree = "=ZELT.EQUITYTREEDISPLAY({grid};$B$1;$B$2;$B$3;;$B$4;;;$B$5;4;;1)"
        cls.sheet.sheet.getCellRangeByName("L1:N15").setArrayFormula(tree.format(grid=""))
        cls.sheet.sheet.getCellRangeByName("P1:P6").setArrayFormula(tree.format(grid='"parameter_grid"'))
        cls.sheet.sheet.getCellRangeByName("R1").setFormula(tree.format(grid='"nodes"'))
        cls.sheet.sheet.getCellRangeByName("E7:J10").setArrayFormula(BS.format(flag="1", today="").replace(
            "$B$1;", "$B$10:$B$13;"))
        cls.sheet.recalculate()
        cls.cells = [cls.sheet.cell(3, r) for r in range(len(formulas))]

    @classmethod
    def tearDownClass(cls):
        cls.sheet.close()

    def test_cells_read_as_the_package_reads_its_arguments(self):
        for (formula, call), cell in zip(READS, self.cells):
            with self.subTest(formula=formula):
                want = package_call(call)[0]
                self.assertEqual(cell.getError(), 0, cell.getString())
                self.assertTrue(same(cell.getValue(), want),
                                f"{formula}: Calc {cell.getValue()!r} ({cell.getString()!r}), engine {want!r}")

    def test_the_valuation_date_argument_moves_a_rates_price(self):
        dated = [c.getValue() for (f, call), c in zip(READS, self.cells) if "today" in call[1]]
        self.assertEqual(len(dated), 3)
        self.assertNotEqual(dated[0], dated[1])  # 2026-03-16 and 2026-02-28 price apart
        self.assertEqual(dated[1], dated[2])  # the same date as text and as DATE()

    def test_an_array_formula_shows_every_result(self):
        want = package_call(("black_scholes", dict(BS_ARGS, is_call=True)))
        got = [self.sheet.cell(4 + k, 0).getValue() for k in range(6)]
        self.assertEqual([x.hex() for x in got], [x.hex() for x in want], f"Calc {got}, engine {tuple(want)}")

    def test_a_range_of_inputs_gives_a_row_each(self):
        want = zelt.black_scholes(**dict(BS_ARGS, spot=[[x] for x in SPOTS], is_call=True))
        for r in range(len(SPOTS)):
            got = [self.sheet.cell(4 + k, 2 + r).getValue() for k in range(6)]
            self.assertEqual([x.hex() for x in got], [float(f[r][0]).hex() for f in want],
                             f"spot {SPOTS[r]}: Calc {got}, engine {[float(f[r][0]) for f in want]}")
        text = self.sheet.cell(4, 6).getString()
        self.assertIn("spot", text)
        self.assertEqual(text, package_message(("black_scholes", dict(BS_ARGS, spot=[[x] for x in SPOTS] + [["abc"]],
                                                                        is_call=True))))

    def test_a_display_function_returns_its_grids(self):
        tree = zelt.equity_tree_display(**dict(BS_ARGS, steps=4, is_call=True))
        failures = []
        for k, step in enumerate(tree.steps):  # node n of step k is row k(k+1)/2 + n of the node grid
            for n, node in enumerate(step.nodes):
                got = [self.sheet.cell(11 + c, k * (k + 1) // 2 + n).getValue() for c in range(3)]
                want = [node.value, node.stock, float(node.exercised)]
                if [x.hex() for x in got] != [x.hex() for x in want]:
                    failures.append(f"step {k} node {n}: Calc {got}, engine {want}")
        got = [self.sheet.cell(15, r).getValue() for r in range(6)]
        if [x.hex() for x in got] != [float(x).hex() for x in tree.parameters]:
            failures.append(f"parameters: Calc {got}, engine {tuple(tree.parameters)}")
        self.assertEqual(failures, [], "\n".join(failures))
        self.assertIn("grid must be one of", self.sheet.cell(17, 0).getString())

    def test_a_bad_argument_gives_a_cell_naming_it(self):
        for (formula, argument, call), cell in zip(ERRORS, self.cells[len(READS):]):
            with self.subTest(formula=formula):
                text = cell.getString()
                self.assertIn(argument, text, f"{formula}: {text!r}")
                self.assertEqual(cell.getValue(), 0.0)  # a text cell, not a number
                if call is not None:
                    self.assertEqual(text, package_message(call))


class RiskTest(unittest.TestCase):
    """The formulas on the risk library and the curves, over the same cells: each equals the
    package's call bit for bit, and the identities hold (an implied volatility reprices, key
    rates sum to the DV01, the bootstrapped curve reprices its quotes)."""

    @classmethod
    def setUpClass(cls):
        cls.sheet = sheet = Sheet()
        for address, value in INPUTS.values():
            sheet.sheet.getCellRangeByName(address).setValue(value)
        cls.quotes = pd.read_csv(os.path.join(EXAMPLES, "quotes.csv"))
        for c, name in enumerate(cls.quotes.columns):  # the quotes with their header, from row 31
            sheet.cell(c, 30).setString(name)
            for r, v in enumerate(cls.quotes[name]):
                if isinstance(v, str):
                    sheet.cell(c, 31 + r).setString(v)
                elif not math.isnan(v):
                    sheet.cell(c, 31 + r).setValue(float(v))
        n = len(cls.quotes)
        points = len(read_pairs("curve.csv"))
        formulas = {
            "D1": BS.format(flag="1", today=""),
            "D2": "=ZELT.IMPLIEDVOL.BLACKSCHOLES(D1;$B$1;$B$2;$B$3;$B$4;;;1)",
            "D3": '=ZELT.RISK.BLACKSCHOLES("vega";$B$1;$B$2;$B$3;$B$4;;;$B$5;1)',
            "D4": "=ZELT.IMPLIEDVOL.BLACKSCHOLES(1000;$B$1;$B$2;$B$3;$B$4;;;1)",  # above every reachable price
            "D5": '=ZELT.RISK.BLACKSCHOLES("charm";$B$1;$B$2;$B$3;$B$4;;;$B$5;1)',
            "D6": "=ZELT.SWAP(0;5;0.0392;1;2;$K$31:$L$45;$B$6)",  # off the bootstrapped curve below
        }
        for address, formula in formulas.items():
            sheet.sheet.getCellRangeByName(address).setFormula(formula)
        arrays = {
            "E10:K10": "=ZELT.RISK.BONDPRICE(;$B$7;$B$8;$B$9;2;$Tables.$A$1:$B$11;$B$6)",
            f"E11:{Sheet.column_name(4 + points - 1)}11": "=ZELT.KEYRATES.BONDPRICE($B$7;$B$8;$B$9;2;"
                                                          "$Tables.$A$1:$B$11;$B$6)",
            f"K31:L{30 + n}": f"=ZELT.CURVE($A$31:$G${31 + n};$B$6)",
        }
        for area, formula in arrays.items():
            sheet.sheet.getCellRangeByName(area).setArrayFormula(formula)
        sheet.recalculate()
        cls.points, cls.n = points, n

    @classmethod
    def tearDownClass(cls):
        cls.sheet.close()

    def value(self, address):
        cell = self.sheet.sheet.getCellRangeByName(address)
        self.assertEqual(cell.getError(), 0, address)
        return cell.getValue()

    def row(self, first_column, row, count):
        return [self.sheet.cell(first_column + k, row).getValue() for k in range(count)]

    def assertSame(self, got, want, what):
        self.assertEqual([float(x).hex() for x in got], [float(x).hex() for x in want],
                         f"{what}: Calc {list(got)}, engine {list(want)}")

    def test_implied_volatility_reprices(self):
        price = package_call(("black_scholes", dict(BS_ARGS, is_call=True))).price
        want = zelt.implied_volatility("black_scholes", price, spot=S, strike=K, rate=R, maturity=T, is_call=True)
        self.assertSame([self.value("D2")], [want], "implied volatility")
        self.assertAlmostEqual(self.value("D2"), V, delta=1e-9)

    def test_risk_measures(self):
        want = zelt.risk("black_scholes", measures=["vega"], is_call=True, **BS_ARGS)
        self.assertSame([self.value("D3")], want, "vega")
        curve = read_pairs("curve.csv")
        want = zelt.risk("bond_price", zero_curve=curve, today=TODAY, **BOND_ARGS)
        self.assertEqual(len(want), 3)  # price, theta, dv01: the cells past them are empty (#N/A)
        self.assertSame(self.row(4, 9, 3), want, "bond_price risk")

    def test_key_rates_sum_to_the_dv01(self):
        curve = read_pairs("curve.csv")
        want = zelt.risk("bond_price", measures=["price", "dv01"], key_rates=True, zero_curve=curve, today=TODAY,
                         **BOND_ARGS)
        got = self.row(4, 10, self.points)
        self.assertSame(got, want.key_rates, "key rates")
        self.assertAlmostEqual(math.fsum(got), want.dv01, delta=1e-9 * abs(want.dv01))

    def test_the_curve_from_quotes_reprices_them(self):
        b = zelt.bootstrap(self.quotes, today=TODAY)
        self.assertSame(self.row(10, 30 + self.n - 1, 2), [b.times[-1], b.rates[-1]], "last knot")
        for k in range(self.n):
            self.assertSame(self.row(10, 30 + k, 2), [b.times[k], b.rates[k]], f"knot {k}")
        want = zelt.swap(swap_start=0, swap_maturity=5, fixed_rate=0.0392, principal=1, frequency=2,
                         zero_curve=b.curve, today=TODAY).value
        self.assertSame([self.value("D6")], [want], "5y swap off the curve")
        self.assertLess(abs(want), 1e-12)

    def test_errors_are_the_packages(self):
        unreachable = dict(function="black_scholes", price=1000.0, spot=S, strike=K, rate=R, maturity=T, is_call=True)
        self.assertEqual(self.sheet.sheet.getCellRangeByName("D4").getString(),
                         package_message(("implied_volatility", unreachable)))
        text = self.sheet.sheet.getCellRangeByName("D5").getString()
        self.assertIn("charm", text)
        self.assertEqual(text, package_message(("risk", dict(BS_ARGS, function="black_scholes", measures=["charm"],
                                                               is_call=True))))


if __name__ == "__main__":
    OXT = sys.argv.pop(1)
    unittest.main()
