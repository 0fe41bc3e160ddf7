"""Prices through the package against the library called directly: every case of the C
reference host (tests/tools/reference_host.c) to the last bit, arrays broadcast as numpy does
against a C loop over ZQ_BlackScholes, per-row tables and dates against one call per row."""

import datetime
import unittest

from .support import BASE, CURVE, c_loop, np, require_engine, zelt
from zelt_test_support import REFERENCE_CASES, display_figures, reference_results


def setUpModule():
    require_engine()


class ReferenceHostTest(unittest.TestCase):
    def test_every_case_matches_the_c_host(self):
        reference = reference_results()
        checked = 0
        for case, name, kwargs in REFERENCE_CASES:
            with self.subTest(case):
                if reference[case] is None:
                    continue
                status, results = reference[case]
                f = getattr(zelt, name)
                if status != 0:
                    with self.assertRaises(zelt.ZeltError) as c:
                        f(**kwargs)
                    self.assertEqual(c.exception.status, status)
                    continue
                got = f(**kwargs)
                if name == "equity_tree_display":
                    figures = display_figures(got.price, got.steps, lambda n: n.stock)
                elif name == "tree_bond_display":
                    figures = display_figures(got.price, got.steps, lambda n: n.rate)
                else:
                    figures = list(got)
                self.assertEqual(figures, results)
                checked += 1
        self.assertEqual(checked, len(REFERENCE_CASES))


class ArrayTest(unittest.TestCase):
    def test_broadcast_arrays_match_the_c_loop_bit_for_bit(self):
        spot = np.linspace(60.0, 140.0, 7)                 # (7,)
        volatility = np.array([[0.1], [0.25], [0.6]])      # (3, 1)
        is_call = np.array([[True], [False], [True]])
        r = zelt.black_scholes(spot=spot, strike=100, rate=0.03, maturity=[0.5] * 7, volatility=volatility,
                               is_call=is_call)
        self.assertEqual(type(r), zelt.BlackScholesResult)
        self.assertEqual(r.price.shape, (3, 7))
        full = np.broadcast_arrays(spot, 100.0, 0.03, 0.5, volatility, is_call)
        expected, failed = c_loop(*[a.ravel() for a in full])
        self.assertEqual(failed, 0)
        for field, got, want in zip(r._fields, r, expected):
            np.testing.assert_array_equal(got.ravel(), want, err_msg=field)

    def test_a_scalar_call_is_the_same_row_of_an_array_call(self):
        scalar = zelt.black_scholes(**BASE)
        self.assertIsInstance(scalar.price, float)
        batch = zelt.black_scholes(**dict(BASE, spot=np.array([90.0, 100.0])))
        self.assertEqual([x[1] for x in batch], list(scalar))
        zero_d = zelt.black_scholes(**dict(BASE, spot=np.float64(100.0), strike=np.array(100.0)))
        self.assertEqual(zero_d, scalar)
        empty = zelt.black_scholes(**dict(BASE, spot=np.zeros((0, 3))))
        self.assertEqual(empty.price.shape, (0, 3))

    def test_choices_by_word_and_code_and_defaults_from_arguments(self):
        kinds = zelt.barrier(spot=100, strike=100, rate=0.05, maturity=1, barrier=[90, 90, 120, 120],
                             volatility=0.25, barrier_type=["down-out", "down-in", "up-out", 5], is_call=True)
        one = [zelt.barrier(spot=100, strike=100, rate=0.05, maturity=1, barrier=b, volatility=0.25,
                            barrier_type=t, is_call=True).price
               for b, t in [(90, 8), (90, 7), (120, 6), (120, "up-in")]]
        self.assertEqual(kinds.price.tolist(), one)
        # maximum_so_far and minimum_so_far default to the spot, row by row.
        spots = np.array([90.0, 110.0])
        got = zelt.lookback(spot=spots, rate=0.05, volatility=0.3, maturity=1, is_call=True).price
        want = [zelt.lookback(spot=s, rate=0.05, volatility=0.3, maturity=1, is_call=True, maximum_so_far=s,
                              minimum_so_far=s).price for s in spots]
        self.assertEqual(got.tolist(), want)

    def test_one_table_per_row(self):
        curves = [CURVE, [(1.0, 0.02), (10.0, 0.03)], np.array(CURVE) * [1, 1.5]]
        got = zelt.bond_price(bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2, zero_curve=curves,
                              today="2027-06-30")
        want = [zelt.bond_price(bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2, zero_curve=c,
                                today="2027-06-30").price for c in curves]
        self.assertEqual(got.price.tolist(), want)
        # A per-row table broadcasts with the other arguments: 2 maturities x 3 curves.
        grid = zelt.bond_price(bond_maturity=[[3.0], [7.0]], coupon_rate=0.05, principal=100, frequency=2,
                               zero_curve=curves, today="2027-06-30")
        self.assertEqual(grid.price[0].tolist(), [zelt.bond_price(bond_maturity=3.0, coupon_rate=0.05, principal=100,
                                                                  frequency=2, zero_curve=c, today="2027-06-30").price
                                                  for c in curves])
        # dividends_flag follows each row's own table.
        trees = zelt.equity_tree(**dict(BASE, steps=50, dividends=[[(0.5, 2.0)], []]))
        self.assertEqual(trees.price.tolist(), [zelt.equity_tree(**dict(BASE, steps=50, dividends=d)).price
                                                for d in ([(0.5, 2.0)], [])])


    def test_results_kept_by_the_caller_survive_later_calls_that_reuse_memory(self):
        # Large batches write into the memory of earlier results once those are dropped: a result
        # still held, even a slice of one, must keep its values, and reused memory must not show
        # through in a later call's results.
        spot = np.linspace(50.0, 150.0, 100_000)
        first = zelt.black_scholes(**dict(BASE, spot=spot))
        kept_delta, kept_price = first.delta[10:20].copy(), first.price.copy()
        held_delta, held_price = first.delta[10:20], first.price
        del first
        for shift in (1.0, 2.0, 3.0):
            later = zelt.black_scholes(**dict(BASE, spot=spot + shift))
            np.testing.assert_array_equal(held_delta, kept_delta)
            np.testing.assert_array_equal(held_price, kept_price)
            one_by_one = zelt.black_scholes(**dict(BASE, spot=spot[::9999] + shift, threads=1))
            np.testing.assert_array_equal(later.price[::9999], one_by_one.price)
            del later
        del held_delta, held_price
        again = zelt.black_scholes(**dict(BASE, spot=spot))
        np.testing.assert_array_equal(again.price, kept_price)


class TodayTest(unittest.TestCase):
    SWAP = dict(swap_start=0.5, swap_maturity=5.0, fixed_rate=0.04, principal=100.0, frequency=4, zero_curve=CURVE)

    def test_the_valuation_date_forms_and_per_row_dates(self):
        dates = ["2027-03-31", "2028-02-29", "2028-12-31"]
        values = [zelt.swap(**self.SWAP, today=d).value for d in dates]
        self.assertEqual(len(set(values)), 3, values)  # the date moves the schedule
        self.assertEqual(zelt.swap(**self.SWAP, today=datetime.date(2028, 2, 29)).value, values[1])
        self.assertEqual(zelt.swap(**self.SWAP, today=np.datetime64("2028-02-29")).value, values[1])
        per_row = zelt.swap(**self.SWAP, today=dates)
        self.assertEqual(per_row.value.tolist(), values)
        local = zelt.swap(**self.SWAP)
        self.assertEqual(local.value, zelt.swap(**self.SWAP, today=datetime.date.today()).value)


if __name__ == "__main__":
    unittest.main()


class ExactModeTest(unittest.TestCase):
    """exact=True: the closed forms over the exact normal distribution (the engine's exact mode)."""

    ROWS = dict(spot=np.linspace(60, 140, 41), strike=100, rate=0.05, maturity=np.array([[0.25], [1.0], [4.0]]),
                volatility=0.3, is_call=True)

    def test_the_default_is_the_librarys_and_the_exact_mode_moves_it_within_its_error(self):
        library = zelt.black_scholes(**self.ROWS)
        exact = zelt.black_scholes(**self.ROWS, exact=True)
        again = zelt.black_scholes(**self.ROWS, exact=False)
        for name in library._fields:
            np.testing.assert_array_equal(getattr(again, name), getattr(library, name), err_msg=name)
        # N is within 8.4e-8 of the exact N (frame/normal.h), a price holds two such terms.
        difference = np.abs(exact.price - library.price)
        self.assertTrue((difference <= 2 * 8.4e-8 * (self.ROWS["spot"] + 100)).all(), difference.max())
        self.assertTrue((difference > 0).any())
        # A function that reads no normal distribution prices the same bits in either mode.
        bond = dict(bond_maturity=5, coupon_rate=0.04, principal=100, frequency=2, zero_curve=CURVE,
                    today="2027-03-31")
        self.assertEqual(zelt.bond_price(**bond, exact=True).price, zelt.bond_price(**bond).price)

    def test_implied_volatility_of_exact_prices_in_exact_mode(self):
        # Where vega is above 0.01 per point, the volatility comes back within 1e-12.
        sigma = np.linspace(0.05, 0.8, 16)
        rows = dict(spot=np.array([[80.0], [100.0], [125.0]]), strike=100, rate=0.03, maturity=1, is_call=True)
        exact = zelt.black_scholes(**rows, volatility=sigma, exact=True)
        solved = zelt.implied_volatility("black_scholes", exact.price, **rows, exact=True, errors="nan")
        error = np.abs(solved - np.broadcast_to(sigma, solved.shape))
        self.assertTrue((error[exact.vega > 0.01] <= 1e-12).all(), error[exact.vega > 0.01].max())

    def test_a_book_in_the_exact_mode_prices_each_row_as_its_function_would(self):
        import pandas as pd
        frame = pd.DataFrame({"function": ["black_scholes", "black_scholes", "bond_price"],
                              "spot": [90.0, 110.0, None], "strike": [100.0, 100.0, None],
                              "rate": [0.05, 0.05, None], "maturity": [1.0, 0.5, None],
                              "volatility": [0.2, 0.3, None], "is_call": [True, False, None],
                              "bond_maturity": [None, None, 5.0], "coupon_rate": [None, None, 0.04],
                              "principal": [None, None, 100.0], "frequency": [None, None, 2],
                              "zero_curve": [None, None, CURVE]})
        book = zelt.price_book(frame, today="2027-03-31", exact=True)
        for i in (0, 1):
            row = {k: frame[k][i] for k in ("spot", "strike", "rate", "maturity", "volatility")}
            want = zelt.black_scholes(**row, is_call=bool(frame["is_call"][i]), exact=True).price
            self.assertEqual(book["price"][i], want)
        self.assertEqual(book["price"][2], zelt.bond_price(bond_maturity=5, coupon_rate=0.04, principal=100,
                                                            frequency=2, zero_curve=CURVE, today="2027-03-31").price)

    def test_exact_is_a_bool(self):
        for bad in (1, "yes", None):
            with self.assertRaisesRegex(TypeError, "exact must be True or False"):
                zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True,
                                   exact=bad)
        with self.assertRaises(TypeError):  # a display draws a tree: no exact mode
            zelt.equity_tree_display(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True,
                                     exact=True)
