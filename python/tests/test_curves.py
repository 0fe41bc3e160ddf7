"""zelt.bootstrap: the curve from examples/quotes.csv reprices its swaps through zelt.swap and its
bonds through zelt.bond_price / bond_price2 to 1e-12 (per unit of principal); a list of dicts
gives the same curve as the DataFrame; dates count from today; a bad row is a ValueError naming
it, with the library's hint for a rate given in percent."""

import datetime
import os
import unittest
import warnings

import pandas as pd

from .support import SOURCE, require_engine, zelt

QUOTES = os.path.join(SOURCE, "examples", "quotes.csv")
TODAY = "2027-01-05"


class Bootstrap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_engine()
        cls.frame = pd.read_csv(QUOTES)
        cls.b = zelt.bootstrap(cls.frame, today=TODAY)

    def test_quotes_reprice_through_the_pricing_functions(self):
        b = self.b
        self.assertEqual(b.today, TODAY)
        self.assertEqual(b.curve, list(zip(b.times.tolist(), b.rates.tolist())))
        for row, residual in zip(self.frame.itertuples(), b.residuals):
            self.assertLess(abs(residual), 1e-12, row)
            if row.instrument == "swap":
                error = zelt.swap(swap_start=0, swap_maturity=row.maturity, fixed_rate=row.quote, principal=1,
                                  frequency=int(row.frequency), zero_curve=b.curve, today=TODAY).value
            elif row.instrument == "bond":
                args = dict(bond_maturity=row.maturity, coupon_rate=row.coupon, principal=100,
                            frequency=int(row.frequency), zero_curve=b.curve, today=TODAY)
                p = (zelt.bond_price2(dirty_price_flag=True, **args) if row.dirty == 1 else zelt.bond_price(**args))
                error = (p.price - row.quote) / 100
            else:
                continue
            self.assertLess(abs(error), 1e-12, f"{row}: error {error}")

    def test_list_of_dicts_and_dates(self):
        rows = [{k: v for k, v in r.items() if not pd.isna(v)} for r in self.frame.to_dict("records")]
        again = zelt.bootstrap(rows, today=datetime.date(2027, 1, 5))
        self.assertEqual(again.rates.tolist(), self.b.rates.tolist())
        # A date is its days from today over 365: 2032-01-05 is 1826 days on.
        dated = zelt.bootstrap([{"instrument": "deposit", "maturity": "2027-04-06", "quote": 0.0312},
                                {"instrument": "swap", "maturity": datetime.date(2032, 1, 5), "quote": 0.0392,
                                 "frequency": 2}], today=TODAY)
        self.assertEqual(dated.times.tolist(), [91 / 365, 1826 / 365])

    def test_bad_rows_name_the_row(self):
        deposit = {"instrument": "deposit", "maturity": 0.5, "quote": 0.03}
        cases = [
            # (rows, the words the message must hold)
            ([deposit, {"instrument": "swap", "maturity": 5, "quote": 3.9, "frequency": 2}],
             ["row 1 (swap, maturity 5 years, quote 3.9)", "rates are decimals: did you mean 0.039?"]),
            ([deposit, {"instrument": "swp", "maturity": 5, "quote": 0.039}], ["row 1, instrument", "'swp'"]),
            ([deposit, {"instrument": "swap", "maturity": None, "quote": 0.039}], ["row 1, maturity: empty"]),
            ([deposit, {"instrument": "swap", "maturity": 5, "quote": "x", "frequency": 2}],
             ["row 1, quote: 'x' is not a number"]),
            ([deposit, {"instrument": "swap", "maturity": 5, "quote": 0.04, "frequency": 2.5}],
             ["row 1, frequency: 2.5 is not an integer"]),
            ([deposit, {"instrument": "swap", "maturity": 5, "quote": 0.04, "rate": 1}],
             ["row 1: 'rate' is not a column"]),
            ([{"instrument": "swap", "maturity": 3, "quote": 0.03, "frequency": 2},
              {"instrument": "swap", "maturity": 2, "quote": 0.03, "frequency": 2}],
             ["row 1 (swap, maturity 2 years, quote 0.03): maturities out of order"]),
        ]
        for rows, words in cases:
            with self.assertRaises(ValueError) as c, warnings.catch_warnings():
                warnings.simplefilter("ignore", zelt.ZeltWarning)
                zelt.bootstrap(rows, today=TODAY)
            for w in words:
                self.assertIn(w, str(c.exception), rows)


if __name__ == "__main__":
    unittest.main()
