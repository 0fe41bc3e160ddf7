"""zelt.implied_volatility, zelt.risk, zelt.calibrate over numpy arrays and DataFrames, on the
real libzelt_risk and engine."""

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
TODAY = 20261225


@unittest.skipUnless(np is not None, "numpy is not installed")
class ImpliedVolatility(unittest.TestCase):
    def test_round_trip_over_an_array(self):
        strikes = np.linspace(70, 150, 41)
        vols = np.linspace(0.1, 0.6, 41)
        args = dict(spot=100.0, strike=strikes, rate=0.03, maturity=0.5, dividend_yield=0.0, is_call=True)
        prices = zelt.risk("black_scholes", measures=["price"], volatility=vols, **args)["price"]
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
        prices = zelt.risk("vorlex_cap", measures=["price"], volatility=0.011, reversion=0.06, **terms)["price"]
        fit = zelt.calibrate("vorlex_cap", prices, volatility=0.02, reversion=0.3, steps=200, **terms)
        self.assertAlmostEqual(fit["volatility"], 0.011, delta=1e-8)
        self.assertAlmostEqual(fit["reversion"], 0.06, delta=1e-8)
        # The tree agrees with the closed form to about 1% (the one-year cap, three caplets,
        # stays 1.4% apart whatever the number of steps).
        np.testing.assert_allclose(fit["tree"], fit["model"], rtol=0.02)


if __name__ == "__main__":
    unittest.main()
