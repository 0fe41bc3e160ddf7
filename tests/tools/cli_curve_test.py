"""zelt curve QUOTES.csv: the curve bootstrapped from examples/quotes.csv reprices every quote
through the pricing commands (swap, bond-price, bond-price2) off the file --curve-out writes;
maturities as dates; a bad cell names its line and column; a failed bootstrap exits 1 with
the library's message naming the row and its line."""

import csv
import io
import json
import math
import os
import tempfile
import unittest
import xml.etree.ElementTree as ET

from zelt_test_support import SOURCE, run_cli

QUOTES = os.path.join(SOURCE, "examples", "quotes.csv")
TODAY = "2027-01-05"


def price(command, options):
    status, out, err = run_cli([command, "--json", "--today", TODAY] + options)
    if status != 0:
        raise AssertionError(f"zelt {command} {options}: {err}")
    result = json.loads(out)
    return result["value"] if "value" in result else result["price"]


def discount_factor(curve, t):
    # The dirty price of a zero-coupon bond of principal 1: the engine's discount factor.
    return price("bond-price2", ["--bond-maturity", repr(t), "--coupon-rate", "0", "--principal",
                                 "1", "--frequency", "1", "--dirty", "--curve", curve])


class Curve(unittest.TestCase):
    def write(self, d, name, text):
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_quotes_reprice_through_the_pricing_commands(self):
        with tempfile.TemporaryDirectory() as d:
            curve, svg = os.path.join(d, "curve.csv"), os.path.join(d, "curve.svg")
            status, out, err = run_cli(["curve", QUOTES, "--today", TODAY, "--curve-out", curve,
                                        "--svg", svg])
            self.assertEqual(status, 0, err)
            rows = list(csv.DictReader(io.StringIO(out)))
            with open(QUOTES) as f:
                quotes = list(csv.DictReader(f))
            self.assertEqual(len(rows), len(quotes))
            for row, q in zip(rows, quotes):
                self.assertEqual(row["today"], TODAY)
                self.assertLess(abs(float(row["repricing_error"])), 1e-12, row)
                t, quote = float(q["maturity"]), float(q["quote"])
                kind = q["instrument"]
                if kind == "swap":
                    # A par swap is worth 0 per unit of principal.
                    error = price("swap", ["--swap-start", "0", "--swap-maturity", q["maturity"],
                                           "--fixed-rate", q["quote"], "--principal", "1",
                                           "--frequency", q["frequency"], "--curve", curve])
                elif kind == "bond":
                    command = "bond-price2" if q["dirty"] == "1" else "bond-price"
                    options = ["--bond-maturity", q["maturity"], "--coupon-rate", q["coupon"],
                               "--principal", "100", "--frequency", q["frequency"],
                               "--curve", curve] + (["--dirty"] if q["dirty"] == "1" else [])
                    error = (price(command, options) - quote) / 100
                else:  # deposit, fra: simple rate over the knots' days / 365
                    start = float(q["start"] or 0)
                    # Times fall on the nearest day, halves up.
                    tau = float(row["time"]) - math.floor(start * 365 + 0.5) / 365
                    df_start = discount_factor(curve, start) if start else 1.0
                    error = (df_start / discount_factor(curve, t) - 1) / tau - quote
                self.assertLess(abs(error), 1e-12, f"line {row['line']} {kind}: error {error}")
            root = ET.parse(svg).getroot()
            self.assertIn(TODAY, "".join(root.itertext()))
            self.assertEqual(len(root.findall("{http://www.w3.org/2000/svg}polyline")), 2)

    def test_json_and_dates(self):
        # Maturities as dates: the days from the valuation date over 365; rows of empty cells
        # (a spreadsheet's unused rows) are skipped.
        with tempfile.TemporaryDirectory() as d:
            dated = self.write(d, "dated.csv", "instrument,maturity,quote,frequency\n"
                               "deposit,2027-04-06,0.0312,\n,,,\nswap,2032-01-05,0.0392,2\n\n")
            status, out, err = run_cli(["curve", dated, "--today", TODAY, "--json"])
            self.assertEqual(status, 0, err)
            j = json.loads(out)
            self.assertEqual(j["today"], TODAY)
            self.assertEqual([k["time"] for k in j["knots"]], [91 / 365, 1826 / 365])
            self.assertEqual([k["date"] for k in j["knots"]], ["2027-04-06", "2032-01-05"])
            self.assertEqual([k["line"] for k in j["knots"]], [2, 4])

    def test_bad_input_names_the_line_and_column(self):
        cases = [
            ("instrument,maturity,quote\nswp,1,0.03\n",
             2, ["quotes.csv:2: column 1 (instrument): 'swp' is not an instrument"]),
            ("instrument,maturity,quote\ndeposit,1,3.2x\ndeposit,2027-02-30,0.03\n",
             2, ["quotes.csv:2: column 3 (quote): '3.2x' is not a number",
                 "quotes.csv:3: column 2 (maturity): '2027-02-30' is not a number of years"]),
            ("instrument,maturity,quote,frequency\nswap,2,0.03,two\n",
             2, ["quotes.csv:2: column 4 (frequency): 'two' is not a 32-bit integer"]),
            ("instrument,maturity,quote\ndeposit,,0.03\n",
             2, ["quotes.csv:2: column 2 (maturity): empty"]),
            ("instrument,maturity,rate\ndeposit,1,0.03\n",
             2, ["quotes.csv:1: column 3: 'rate' is not a column of a quotes file"]),
            ("instrument,quote\ndeposit,0.03\n", 2, ["the header has no maturity column"]),
            # The library's messages: the row counted from 0, with its line in the file.
            ("instrument,maturity,quote,frequency\ndeposit,0.5,0.03,\nswap,5,3.9,2\n",
             1, ["quotes.csv:3: row 1 (swap, maturity 5 years, quote 3.9)",
                 "rates are decimals: did you mean 0.039?"]),
            ("instrument,maturity,quote,frequency\nswap,3,0.03,2\nswap,2,0.03,2\n",
             1, ["quotes.csv:3: row 1 (swap, maturity 2 years, quote 0.03): maturities out of "
                 "order"]),
        ]
        with tempfile.TemporaryDirectory() as d:
            for text, expected_status, messages in cases:
                path = self.write(d, "quotes.csv", text)
                status, out, err = run_cli(["curve", "quotes.csv", "--today", TODAY], cwd=d)
                self.assertEqual(status, expected_status, f"{text!r}: {err}")
                self.assertEqual(out, "", text)
                for m in messages:
                    self.assertIn(m, err, f"{text!r}")
            self.assertTrue(os.path.exists(path))

    def test_help_documents_the_columns(self):
        status, out, _ = run_cli(["curve", "--help"])
        self.assertEqual(status, 0)
        for word in ("instrument", "maturity", "quote", "frequency", "start", "coupon", "dirty",
                     "per 100", "decimal", "YYYY-MM-DD"):
            self.assertIn(word, out)


if __name__ == "__main__":
    unittest.main()
