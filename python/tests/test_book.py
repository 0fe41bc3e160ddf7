"""zelt.price_book: the example book against the command line's book on the same date (its
values, and its text byte for byte), a frame of bad rows, each reported with its reason while
the others are priced, and the text writer's numbers and fields."""

import csv
import io
import os
import shutil
import subprocess
import unittest
import warnings

from .support import BASE, CURVE, SOURCE, built, np, require_engine, zelt

try:
    import pandas as pd
except ImportError:  # pandas is optional for the package
    pd = None

RESULTS = ["price", "value", "delta", "gamma", "vega", "theta", "rho"]
EXAMPLES = os.path.join(SOURCE, "examples")


def setUpModule():
    require_engine()
    if pd is None:
        raise unittest.SkipTest("pandas is not installed")


class BookTest(unittest.TestCase):
    def test_the_example_book_matches_the_command_line_on_that_date(self):
        if shutil.which("faketime") is None:
            self.skipTest("faketime is not installed")
        examples = os.path.join(SOURCE, "examples")
        cli = built("ZELT_CLI", "tools/cli/zelt")
        env = dict(os.environ, ZELT_LIBRARY=built("ZELT_REAL_LIBRARY", "libzelt.so"))
        for day in ("2027-03-31", "2028-02-29"):
            with self.subTest(day=day):
                p = subprocess.run([os.path.join(SOURCE, "scripts", "pinned-clock"), f"{day} 12:00:00", cli, "book", os.path.join(examples, "book.csv")],
                                   capture_output=True, text=True, env=env, timeout=120)
                rows = {r["id"]: r for r in csv.DictReader(io.StringIO(p.stdout))}
                with warnings.catch_warnings():
                    warnings.simplefilter("error")  # every column of the book is known
                    out = zelt.price_book(pd.read_csv(os.path.join(examples, "book.csv")), directory=examples,
                                          today=day)
                compared = 0
                for _, row in out.iterrows():
                    theirs = rows[row["id"]]  # a display row is priced too: its tree's root value
                    self.assertEqual((row["id"], row["today"], int(row["status"])),
                                     (theirs["id"], day, int(theirs["status"])))
                    for r in RESULTS:
                        if theirs.get(r):
                            self.assertEqual((row["id"], r, row[r]), (row["id"], r, float(theirs[r])))
                    compared += 1
                self.assertEqual(compared, len(out))

    def test_bad_rows_are_reported_and_the_others_priced(self):
        frame = pd.DataFrame([
            dict(id="good", function="black_scholes", **BASE),
            dict(id="unknown", function="black_schools", **BASE),
            dict(id="blank-spot", function="black_scholes", **dict(BASE, spot=np.nan)),
            dict(id="text-spot", function="black_scholes", **dict(BASE, spot="abc")),
            dict(id="bad-flag", function="black_scholes", **dict(BASE, is_call="maybe")),
            dict(id="refused", function="black_scholes", **dict(BASE, volatility=-0.2)),
            dict(id="fractional-steps", function="equity_tree", steps=10.5, **BASE),
            dict(id="tree", function="equity_tree", steps=10.0, **BASE),
            dict(id="bond", function="bond_price", bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2,
                 zero_curve=CURVE, today="2028-02-29"),
            dict(id="no-curve", function="bond_price", bond_maturity=5, coupon_rate=0.05, principal=100,
                 frequency=2),
            dict(id="no-file", function="bond_price", bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2,
                 zero_curve="missing.csv"),
        ])
        frame["notes"] = "a column no function takes"
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = zelt.price_book(frame, today="2027-03-31")
        self.assertEqual([str(w.message) for w in caught if "ignored" in str(w.message)],
                         ["price_book: columns no row's function takes were ignored: notes"])
        got = {r["id"]: (int(r["status"]), r["error"]) for _, r in out.iterrows()}
        expected = {
            "good": (0, ""), "tree": (0, ""), "bond": (0, ""),
            "unknown": (-100, "function: unknown function 'black_schools'"),
            "blank-spot": (-100, "spot is required"),
            "text-spot": (-100, "spot is not a number: 'abc'"),
            "bad-flag": (-100, "is_call must be 1 or 0 (call or put), not 'maybe'"),
            "refused": (-100, "volatility must be above 0 (got -0.2)"),
            "fractional-steps": (-100, "steps must be an integer, not 10.5"),
            "no-curve": (-100, "zero_curve"),
        }
        for key, (status, text) in expected.items():
            self.assertEqual(got[key][0], status, (key, got[key]))
            self.assertIn(text, got[key][1], key)
        self.assertEqual(got["no-file"][0], -100)
        self.assertIn("cannot read", got["no-file"][1])
        row = out.set_index("id")
        self.assertEqual(row.loc["good", "price"], zelt.black_scholes(**BASE).price)
        self.assertEqual(row.loc["tree", "delta"], zelt.equity_tree(**dict(BASE, steps=10)).delta)
        self.assertEqual(row.loc["bond", "price"], zelt.bond_price(bond_maturity=5, coupon_rate=0.05, principal=100,
                                                                   frequency=2, zero_curve=CURVE,
                                                                   today="2028-02-29").price)
        self.assertEqual((row.loc["bond", "today"], row.loc["good", "today"]), ("2028-02-29", "2027-03-31"))
        self.assertTrue(np.isnan(row.loc["refused", "price"]))
        self.assertEqual(list(out.columns[:len(frame.columns)]), list(frame.columns))

    def test_flag_words_and_aliases_are_the_catalogs(self):
        # The words of the catalog's `cell` and the flag's own, any case, blanks trimmed; a
        # negated alias (put) reads the flag the other way; a header's dash reads as '_'.
        option = {k: v for k, v in BASE.items() if k != "is_call"}
        cases = [  # header, cell, is_call read (None: refused)
            ("call", "x", 1), ("call", " On ", 1), ("call", "Y", 1), ("call", "n", 0), ("call", "OFF", 0),
            ("call", "call", 1), ("call", "put", 0), ("is-call", "true", 1), ("put", "yes", 0), ("put", "0", 1),
            ("call", "maybe", None), ("call", "2", None),
        ]
        true, false = (set(zelt.CATALOG["cell"][k]) for k in ("true", "false"))
        self.assertTrue({"x", "on", "y"} <= true and {"n", "off"} <= false, (true, false))
        for header, cell, expected in cases:
            with self.subTest(header=header, cell=cell):
                frame = pd.DataFrame([dict(function="black_scholes", **option, **{header: cell})])
                row = zelt.price_book(frame, today="2027-03-31").iloc[0]
                if expected is None:
                    self.assertEqual(row["status"], -100, row["error"])
                    self.assertIn("is_call must be 1 or 0", row["error"])
                else:
                    self.assertEqual((row["status"], row["price"]),
                                     (0, zelt.black_scholes(**option, is_call=expected).price), row["error"])

    def test_a_long_book_reads_its_cells_as_rows_read_alone(self):
        # A long column's repeated text cells are read once per distinct cell; a number and a
        # bool that compare equal (1 and True) are still told apart.
        n = 200
        frame = pd.DataFrame({"function": "black_scholes", "spot": 100.0, "strike": 100.0, "rate": 0.05,
                              "maturity": 1.0, "volatility": 0.2, "is_call": ["call", "put"] * (n // 2),
                              "dividend_yield": pd.Series([0] * n, dtype=object)})
        frame.loc[3, "dividend_yield"] = True
        frame.loc[4, "dividend_yield"] = 1
        frame.loc[5, "is_call"] = "maybe"
        long = zelt.price_book(frame, today="2027-03-31")
        for i in (0, 1, 3, 4, 5):
            alone = zelt.price_book(frame.iloc[[i]], today="2027-03-31").iloc[0]
            self.assertEqual((long.loc[i, "status"], long.loc[i, "error"]), (alone["status"], alone["error"]), i)
            self.assertTrue(long.loc[i, "price"] == alone["price"] or np.isnan(alone["price"]), (i, long.loc[i, "price"]))
        self.assertEqual(list(long.loc[[3, 5], "status"]), [-100, -100], long.loc[[3, 5], "error"].tolist())


class BookTextTest(unittest.TestCase):
    def test_the_example_book_is_written_as_the_command_line_writes_it(self):
        from zelt._book import book_csv
        cli = built("ZELT_CLI", "tools/cli/zelt")
        p = subprocess.run([cli, "book", os.path.join(EXAMPLES, "book.csv"), "--today", "2027-03-31"],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        out = zelt.price_book(pd.read_csv(os.path.join(EXAMPLES, "book.csv"), dtype={"id": str}), directory=EXAMPLES,
                              today="2027-03-31")
        self.assertEqual(list(out.columns[-10:]), ["today", "status", "error", *RESULTS])
        ours = book_csv(out)
        for k, (a, b) in enumerate(zip(p.stdout.splitlines(), ours.splitlines()), start=1):
            self.assertEqual(a, b, f"line {k}: the command line's, then ours")
        self.assertEqual(p.stdout, ours)

    def test_numbers_and_text_fields(self):
        from zelt._book import csv_text, number_text
        # Expected texts written by C++'s std::to_chars (the command line's writer) for the same doubles.
        numbers = [
            (100.0, "100"), (0.0001, "1e-04"), (0.001, "0.001"), (1e-05, "1e-05"), (1e15, "1e+15"),
            (1.5e16, "1.5e+16"), (-3.82941146144538e18, "-3829411461445380096"),
            (1.2345678901234568e17, "123456789012345680"), (-0.0, "-0"), (0.0, "0"), (5e-324, "5e-324"),
            (1.7976931348623157e308, "1.7976931348623157e+308"), (10.450575893128729, "10.450575893128729"),
            (0.1, "0.1"), (1.23e12, "1.23e+12"), (float("nan"), "nan"), (float("-inf"), "-inf"),
        ]
        for v, text in numbers:
            self.assertEqual((v, number_text(v)), (v, text))
        fields = [
            ("plain", "plain"), ("a,b", '"a,b"'), ('say "hi"', '"say ""hi"""'), ("two\nlines", '"two\nlines"'),
            ("-1.5e3", "-1.5e3"), ("=1+1", "\"'=1+1\""), ("-x", "\"'-x\""), ("@sum", "\"'@sum\""), ("", ""),
        ]
        for text, written in fields:
            self.assertEqual((text, csv_text(text)), (text, written))


if __name__ == "__main__":
    unittest.main()
