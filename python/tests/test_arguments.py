"""Arguments checked before the engine is called, as one table; the checks on values a user
almost never means (and checks=False passing them to the library); failed rows in arrays."""

import unittest
import warnings

from .support import BASE, CURVE, c_loop, np, require_engine, zelt


def setUpModule():
    require_engine()


TREE = dict(BASE, steps=10)
BOND = dict(bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2, zero_curve=CURVE)

# (function, arguments changed from its base, exception, text the message must hold)
BAD = [
    ("black_scholes", dict(spot=None), TypeError, "black_scholes: spot is required (got None)"),
    ("black_scholes", dict(spot=True), TypeError, "spot must be a number, not bool"),
    ("black_scholes", dict(spot="100"), TypeError, "spot must be a number, not str"),
    ("black_scholes", dict(spot=np.array([True, False])), TypeError, "spot must be numbers, not an array of bools"),
    ("black_scholes", dict(spot=["a", "b"]), TypeError, "spot must be numbers, not an array of <U1"),
    ("black_scholes", dict(is_call=2.0), TypeError, "is_call must be a bool, not float 2.0"),
    ("black_scholes", dict(is_call=2), ValueError, "is_call must be a bool (or 0 or 1), not 2"),
    ("black_scholes", dict(is_call=None), TypeError, "is_call is required"),
    ("black_scholes", dict(is_call=[0.5, 1.0]), TypeError, "is_call must be bools, not an array of float64"),
    ("black_scholes", dict(spott=100), TypeError, "unexpected keyword argument 'spott'"),
    ("black_scholes", dict(dividends=[(0.5, 1), (1, 2, 3)]), TypeError, "dividends: row 1 is not a pair of numbers"),
    ("black_scholes", dict(dividends=5), TypeError, "dividends must be (x, y) pairs or a two-column array"),
    ("black_scholes", dict(spot=[1.0, 2.0], strike=[1.0, 2.0, 3.0]), ValueError,
     "the shapes of spot, strike cannot be broadcast together"),
    ("equity_tree", dict(steps=10.5), TypeError, "steps must be an integer, not float 10.5"),
    ("equity_tree", dict(steps=10.0), TypeError, "steps must be an integer, not float 10.0"),
    ("equity_tree", dict(steps=True), TypeError, "steps must be an integer, not bool"),
    ("equity_tree", dict(steps=2 ** 32 + 50), ValueError, "steps must fit in a 32-bit integer, not 4294967346"),
    ("equity_tree", dict(steps=np.array([10, 2 ** 40])), ValueError, "steps must fit in a 32-bit integer"),
    ("equity_tree", dict(steps=np.array([10.0])), TypeError, "steps must be integers, not an array of float64"),
    ("equity_tree", dict(american_flag=1.0), TypeError, "american_flag must be a bool"),
    ("barrier", dict(barrier=90, barrier_type="sideways"), ValueError, "barrier_type must be one of 'up-in' (5)"),
    ("barrier", dict(barrier=90, barrier_type=3), ValueError, "barrier_type must be one of"),
    ("barrier", dict(barrier=90, barrier_type=8.0), TypeError, "barrier_type must be one of"),
    ("bond_price", dict(zero_curve=None), TypeError, "zero_curve is required"),
    ("bond_price", dict(frequency=2.0), TypeError, "frequency must be an integer, not float"),
    ("bond_price", dict(today="2026-13-01"), ValueError, "today must be a calendar date as YYYY-MM-DD"),
    ("bond_price", dict(today="26-1-1"), ValueError, "today must be a calendar date as YYYY-MM-DD"),
    ("bond_price", dict(today=20260101), TypeError, "today must be a datetime.date or a 'YYYY-MM-DD' string"),
    ("bond_price", dict(checks=1), TypeError, "checks must be True or False"),
    ("bond_price", dict(threads=0), ValueError, "threads must be None (all cores) or a count from 1"),
    ("bond_price", dict(errors="ignore"), ValueError, "errors must be 'raise' or 'nan'"),
    ("equity_tree_display", dict(spot=[100.0, 110.0]), TypeError, "spot must be a single value"),
]


class ArgumentTableTest(unittest.TestCase):
    def test_bad_arguments_name_the_argument(self):
        bases = {"black_scholes": BASE, "equity_tree": TREE, "barrier": BASE, "bond_price": BOND,
                 "equity_tree_display": TREE}
        for name, change, error, text in BAD:
            with self.subTest(function=name, change=change):
                with self.assertRaises(error) as c:
                    getattr(zelt, name)(**dict(bases[name], **change))
                self.assertIn(text, str(c.exception))

    def test_accepted_forms(self):
        want = zelt.black_scholes(**BASE)
        for change in [dict(spot=100), dict(spot=np.float32(100)), dict(spot=np.int64(100)), dict(is_call=1),
                       dict(is_call=np.bool_(True)), dict(maturity=np.array(1.0))]:
            with self.subTest(change=change):
                self.assertEqual(zelt.black_scholes(**dict(BASE, **change)), want)
        self.assertEqual(zelt.equity_tree(**dict(TREE, steps=np.int16(10))), zelt.equity_tree(**TREE))


class ChecksTest(unittest.TestCase):
    def test_values_a_user_almost_never_means_are_refused(self):
        cases = [("black_scholes", dict(BASE, volatility=-0.2), "volatility must be above 0"),
                 ("black_scholes", dict(BASE, volatility=0.0), "volatility must be above 0"),
                 ("black_scholes", dict(BASE, spot=float("nan")), "spot"),
                 ("black_scholes", dict(BASE, rate=float("inf")), "rate"),
                 ("black_scholes", dict(BASE, dividends=[(0.5, float("nan"))]), "dividends"),
                 ("bond_price", dict(BOND, zero_curve=[]), "zero_curve")]
        for name, kwargs, text in cases:
            with self.subTest(function=name, kwargs=kwargs):
                with self.assertRaises(zelt.RefusedError) as c:
                    getattr(zelt, name)(**kwargs)
                self.assertIsInstance(c.exception, ValueError)
                self.assertIn(text, str(c.exception))
                self.assertEqual(c.exception.status, -100)

    def test_checks_false_passes_the_values_to_the_library(self):
        for volatility in (-0.2, 0.0):
            with self.subTest(volatility=volatility):
                got = zelt.black_scholes(**dict(BASE, volatility=volatility), checks=False)
                expected, _ = c_loop([100.0], [100.0], [0.05], [1.0], [volatility], [1])
                np.testing.assert_array_equal(np.array(got), np.array([e[0] for e in expected]))

    def test_a_curve_rate_above_one_warns_and_prices(self):
        curve = [(1.0, 5.0), (5.0, 4.2)]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            got = zelt.bond_price(**dict(BOND, zero_curve=curve), today="2027-01-04")
        self.assertTrue(any(issubclass(w.category, zelt.ZeltWarning) and "did you mean" in str(w.message)
                            for w in caught), [str(w.message) for w in caught])
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            self.assertEqual(zelt.bond_price(**dict(BOND, zero_curve=curve), today="2027-01-04", checks=False), got)

    def test_a_call_leaves_nothing_for_the_next(self):
        # One-row calls reuse their thread's buffers: options, dates and tables of one call
        # must not reach the next.
        plain = zelt.black_scholes(**BASE)
        zelt.black_scholes(**dict(BASE, volatility=-0.2), checks=False)
        with self.assertRaises(zelt.RefusedError):
            zelt.black_scholes(**dict(BASE, volatility=-0.2))
        with_dividends = zelt.black_scholes(**dict(BASE, dividends=[(0.5, 5.0)]))
        self.assertNotEqual(with_dividends, plain)
        self.assertEqual(zelt.black_scholes(**BASE), plain)
        swap = dict(swap_start=0.5, swap_maturity=5.0, fixed_rate=0.04, principal=100.0, frequency=4,
                    zero_curve=CURVE)
        local = zelt.swap(**swap)
        zelt.swap(**swap, today="2028-02-29")
        self.assertEqual(zelt.swap(**swap), local)
        self.assertEqual(zelt.black_scholes(**dict(BASE, spot=np.full(3000, 100.0)), threads=1).price.tolist(),
                         [plain.price] * 3000)

    def test_a_failed_row_in_an_array(self):
        volatility = np.array([0.2, -0.1, 0.3, float("nan")])
        with self.assertRaises(zelt.RefusedError) as c:
            zelt.black_scholes(**dict(BASE, volatility=volatility))
        self.assertEqual(c.exception.row, 1)
        self.assertIn("row 1", str(c.exception))
        self.assertIn("volatility must be above 0 (got -0.1)", str(c.exception))
        self.assertIn("and 1 more failed rows", str(c.exception))
        got = zelt.black_scholes(**dict(BASE, volatility=volatility), errors="nan")
        self.assertTrue(np.isnan(got.price[[1, 3]]).all(), got.price)
        self.assertEqual(got.price[[0, 2]].tolist(), [zelt.black_scholes(**dict(BASE, volatility=v)).price
                                                      for v in (0.2, 0.3)])

    def test_a_failure_status_of_the_export(self):
        # A tree of no steps is outside the domain the tree prices.
        with self.assertRaises(zelt.ZeltError) as c:
            zelt.equity_tree(**dict(TREE, steps=0))
        self.assertEqual((c.exception.status, c.exception.export), (-9, zelt.equity_tree.export))
        self.assertIn("outside the domain", str(c.exception))


if __name__ == "__main__":
    unittest.main()
