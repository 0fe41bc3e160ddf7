"""zelt.implied_volatility, zelt.risk, zelt.calibrate over numpy arrays and DataFrames, on the
real libzelt_risk and engine."""

import datetime
import unittest

try:
    import numpy as np
except ImportError:
    np = None
try:
    import pandas
except ImportError:
    pandas = None

import zelt

CURVE = [(0.25, 0.03), (1, 0.0325), (2, 0.0345), (5, 0.038), (10, 0.0405), (30, 0.0425)]
TODAY = "2026-12-25"  # as pricing takes it: a date or YYYY-MM-DD


@unittest.skipUnless(np is not None, "numpy is not installed")
class ImpliedVolatility(unittest.TestCase):
    def test_round_trip_over_an_array(self):
        strikes = np.linspace(70, 150, 41)
        vols = np.linspace(0.1, 0.6, 41)
        args = dict(spot=100.0, strike=strikes, rate=0.03, maturity=0.5, dividend_yield=0.0, is_call=True)
        prices = zelt.risk("black_scholes", measures=["price"], volatility=vols, **args).price
        got = zelt.implied_volatility("black_scholes", prices, **args)
        np.testing.assert_allclose(got, vols, rtol=0, atol=1e-7)

    def test_unreachable_price_raises_with_the_range(self):
        with self.assertRaises(zelt.RiskError) as e:
            zelt.implied_volatility("black_scholes", 1.0, spot=100, strike=50, rate=0.05, maturity=1,
                                    dividend_yield=0.0, is_call=True)
        self.assertIn("attainable prices run from", str(e.exception))
        v = zelt.implied_volatility("black_scholes", [1.0, 10.45], spot=100, strike=[50, 100], rate=0.05,
                                    maturity=1, dividend_yield=0.0, is_call=True, errors="nan")
        self.assertTrue(np.isnan(v[0]))
        self.assertAlmostEqual(v[1], 0.2, places=3)


@unittest.skipUnless(np is not None and pandas is not None, "numpy or pandas is not installed")
class Risk(unittest.TestCase):
    def test_frame_in_frame_out_with_key_rates_summing_to_dv01(self):
        frame = pandas.DataFrame({"bond_maturity": [2.0, 5.0, 9.5], "coupon_rate": [0.03, 0.05, 0.04],
                              "principal": [100.0, 100.0, 100.0], "frequency": [2, 2, 1]})
        out = zelt.risk("bond_price", frame=frame, key_rates=True, zero_curve=CURVE, today=TODAY)
        self.assertEqual(list(out.index), list(frame.index))
        keys = [c for c in out.columns if c.startswith("key_rate_")]
        self.assertEqual(len(keys), len(CURVE))
        np.testing.assert_allclose(out[keys].sum(axis=1), out["dv01"], rtol=1e-12)
        self.assertTrue((out["dv01"] > 0).all())


@unittest.skipUnless(np is not None, "numpy is not installed")
class Calibrate(unittest.TestCase):
    def test_recovers_the_parameters_of_model_prices(self):
        ends = np.array([1.0, 2, 3, 5, 7, 10])
        terms = dict(start_years=0.25, end_years=ends, cap_rate=0.04, principal=1e6, frequency=4, cap_flag=1,
                     zero_curve=CURVE, today=TODAY)
        prices = zelt.risk("vorlex_cap", measures=["price"], volatility=0.011, reversion=0.06, **terms).price
        fit = zelt.calibrate("vorlex_cap", prices, volatility=0.02, reversion=0.3, steps=200, **terms)
        self.assertAlmostEqual(fit.volatility, 0.011, delta=1e-8)
        self.assertAlmostEqual(fit.reversion, 0.06, delta=1e-8)
        # The tree agrees with the closed form to about 1% (the one-year cap, three caplets,
        # stays 1.4% apart whatever the number of steps).
        np.testing.assert_allclose(fit.tree, fit.model, rtol=0.02)


BS = dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, volatility=0.2, is_call=True)


def raised(f, **kwargs):
    try:
        f(**kwargs)
    except Exception as e:  # noqa: BLE001 - the exception is the result compared
        return type(e), str(e)
    return None


@unittest.skipUnless(np is not None, "numpy is not installed")
class OnThePricingLayer(unittest.TestCase):
    """The risk functions read their rows as the pricing functions do: the same checks, the
    same messages, the same values."""

    def test_the_function_by_name_dashed_name_or_object(self):
        expected = zelt.risk("black_scholes", **BS)
        for f in ("black-scholes", zelt.black_scholes):
            self.assertEqual(zelt.risk(f, **BS), expected, f)
        for f, error in ((42, TypeError), ("black_scholez", ValueError), (len, TypeError)):
            with self.assertRaises(error, msg=repr(f)):
                zelt.risk(f, **BS)

    def test_bad_values_fail_with_the_pricing_functions_message(self):
        # Each change to a good row: zelt.risk raises what zelt.black_scholes raises, word for word.
        for change in (dict(is_call=2), dict(is_call="x"), dict(spot="a"), dict(spot=True),
                       dict(strike=[[1.0, 2.0], [3.0]]), dict(spot=[1.0, 2.0], strike=[1.0, 2.0, 3.0]),
                       dict(today="tomorrow"), dict(today="2027-02-30"), dict(today=20270331),
                       dict(threads=0), dict(checks="yes"), dict(volatility=-0.2)):
            with self.subTest(change=change):
                want = raised(zelt.black_scholes, **dict(BS, **change))
                self.assertIsNotNone(want)
                self.assertEqual(raised(zelt.risk, function="black_scholes", **dict(BS, **change)), want)
        for call in (lambda: zelt.risk("black_scholes", strike=100, rate=0.05, maturity=1, volatility=0.2,
                                       is_call=True),
                     lambda: zelt.risk("black_scholes", sigma=0.2, **BS),
                     lambda: zelt.implied_volatility("black_scholes", 10.45, **BS)):
            with self.assertRaises(TypeError):
                call()
        with self.assertRaisesRegex(ValueError, "unknown measure 'rho' .*rho_bp"):
            zelt.risk("black_scholes", measures=["rho"], **BS)
        with self.assertRaisesRegex(ValueError, "implied_volatility: not for bond_price; for black_scholes, "):
            zelt.implied_volatility("bond_price", 100.0, bond_maturity=2, coupon_rate=0.04, principal=100,
                                    frequency=2, zero_curve=CURVE, today=TODAY)

    def test_measures_against_the_closed_form_in_their_units(self):
        # Central bumps against the Black-Scholes derivatives: the price is the engine's own (to
        # the bit); rho is per basis point here, per percentage point in black_scholes; theta is
        # a one-day difference against the derivative over 365 (second order: 1e-3).
        closed = zelt.black_scholes(**BS)
        bumped = zelt.risk("black_scholes", **BS)
        self.assertEqual(bumped._fields, ("price", "delta", "gamma", "vega", "rho_bp", "theta"))
        self.assertEqual(bumped.price, closed.price)
        for name, want, rtol in (("delta", closed.delta, 1e-5), ("gamma", closed.gamma, 1e-4),
                                 ("vega", closed.vega, 1e-5), ("rho_bp", closed.rho / 100, 1e-4),
                                 ("theta", closed.theta, 1e-3)):
            self.assertAlmostEqual(getattr(bumped, name) / want, 1, delta=rtol, msg=f"{name}: {bumped} {closed}")

    def test_today_as_pricing_takes_it(self):
        bond = dict(bond_maturity=4.5, coupon_rate=0.04, principal=100, frequency=2, zero_curve=CURVE)
        want = zelt.risk("bond_price", today="2026-12-25", **bond)
        for today in (datetime.date(2026, 12, 25), np.datetime64("2026-12-25")):
            self.assertEqual(zelt.risk("bond_price", today=today, **bond), want, today)
        self.assertEqual(want.price, zelt.bond_price(today="2026-12-25", **bond).price)

    def test_yield_and_par_rate_reprice(self):
        # The yield's flat curve reprices the bond to its price; the par rates price the bond at
        # its principal and the swap at 0.
        bond = dict(bond_maturity=np.array([1.5, 4.5, 9.0]), coupon_rate=0.04, principal=100, frequency=2,
                    today=TODAY)
        price = np.array([101.0, 98.5, 96.0])
        y = zelt.bond_yield("bond_price", price, **bond)
        again = zelt.bond_price(zero_curve=[(0.0, y[1])], **dict(bond, bond_maturity=4.5)).price
        self.assertAlmostEqual(again, 98.5, delta=1e-9)
        coupon = zelt.par_rate("bond_price", zero_curve=CURVE, **{k: v for k, v in bond.items() if k != "coupon_rate"})
        np.testing.assert_allclose(zelt.bond_price(coupon_rate=coupon, zero_curve=CURVE,
                                                   **{k: v for k, v in bond.items() if k != "coupon_rate"}).price,
                                   100, rtol=0, atol=1e-9)
        swap = dict(swap_start=0.5, swap_maturity=5, principal=1e6, frequency=2, zero_curve=CURVE, today=TODAY)
        fixed = zelt.par_rate(zelt.swap, **swap)
        self.assertIsInstance(fixed, float)
        self.assertAlmostEqual(zelt.swap(fixed_rate=fixed, **swap).value, 0, delta=1e-6)

    def test_the_row_that_does_not_solve_is_named(self):
        with self.assertRaises(zelt.RiskError) as e:
            zelt.implied_volatility("black_scholes", [10.45, 1.0, 0.5], spot=100, strike=[100, 50, 50], rate=0.05,
                                    maturity=1, is_call=True)
        self.assertIsInstance(e.exception, zelt.ZeltError)
        self.assertEqual((e.exception.row, e.exception.status), (1, -201))
        self.assertIn("1 more failed rows", str(e.exception))
        full = zelt.implied_volatility("black_scholes", [10.45, 1.0], spot=100, strike=[100, 50], rate=0.05,
                                       maturity=1, is_call=True, errors="nan", full=True)
        self.assertTrue(np.isnan(full.volatility[1]))
        self.assertEqual(full.status.tolist(), [0, -201])
        self.assertLess(full.price_low[0], 10.45)
        self.assertGreater(full.price_high[0], 10.45)


if __name__ == "__main__":
    unittest.main()
