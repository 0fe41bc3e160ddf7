"""Every keyword argument of every function reaching its export at the declared position,
defaults, tables in every accepted form, and the display grids read back, through the stub
library (which logs what it receives and writes position + 0.25 to each result)."""

import unittest

from .support import using_stub, zelt
from zelt_test_support import check_stub_call, path_from_env, with_defaults

try:
    import numpy
except ImportError:  # numpy is optional
    numpy = None


def distinct_kwargs(entry, required_only=False):
    kwargs = {}
    expected = []
    for p, a in enumerate(entry["arguments"], start=1):
        kind = a["kind"]
        give = not required_only or a["default"] == "required"
        if kind == "number":
            value = p + 0.125
        elif kind == "integer":
            value = 10 * p + 3
        elif kind == "flag":
            value = p % 2 == 1
        elif kind == "choice":
            words = sorted(a["choices"])
            value = words[p % len(words)]
        elif kind == "table":
            value = [(p + 0.5, float(p)), (p + 1.5, p + 1.0)]
        else:
            expected.append("grid" if kind == "grid" else "out")
            continue
        if give:
            kwargs[a["name"]] = value
        if kind == "flag":
            value = int(value)
        elif kind == "choice":
            value = a["choices"][value]
        elif kind == "table":
            value = (2, 2, value)
        expected.append(value)
    return kwargs, expected


class PlumbingTest(unittest.TestCase):
    def setUp(self):
        path_from_env("ZELT_STUB_LIBRARY")

    def test_every_argument_reaches_its_position(self):
        for e in zelt.EXPORTS:
            with self.subTest(export=e["export"]), using_stub() as log:
                kwargs, expected = distinct_kwargs(e)
                result = getattr(zelt, e["python"])(**kwargs)
                check_stub_call(self, e, log.calls(), expected)
                if not e["display"]:
                    positions = [p for p, a in enumerate(e["arguments"], start=1) if a["kind"] == "result"]
                    self.assertEqual(list(result), [p + 0.25 for p in positions])
                    self.assertEqual(result._fields, tuple(a["result"] for a in e["arguments"] if a["kind"] == "result"))

    def test_defaults_reach_the_export(self):
        for e in zelt.EXPORTS:
            with self.subTest(export=e["export"]), using_stub() as log:
                kwargs, expected = distinct_kwargs(e, required_only=True)
                expected = with_defaults(e, expected)
                getattr(zelt, e["python"])(**kwargs)
                check_stub_call(self, e, log.calls(), expected)

    def test_tables_as_pairs_tuples_generators_and_numpy(self):
        base = dict(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True)
        forms = [[(0.5, 2.0), (1.0, 3.0)], ((0.5, 2), [1, 3]), ((x, y) for x, y in [(0.5, 2), (1, 3)])]
        if numpy is not None:
            forms.append(numpy.array([[0.5, 2.0], [1.0, 3.0]]))
        for form in forms:
            with using_stub() as log:
                zelt.black_scholes(dividends=form, **base)
                self.assertEqual(log.calls()[0][1][5], (2, 2, [(0.5, 2.0), (1.0, 3.0)]))

    @unittest.skipIf(numpy is None, "numpy is not installed")
    def test_an_empty_numpy_table(self):
        with using_stub() as log:
            zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True,
                               dividends=numpy.zeros((0, 2)))
            self.assertEqual(log.calls()[0][1][5], (0, 2, []))

    def test_equity_tree_display_reads_the_grids(self):
        with using_stub() as log:
            tree = zelt.equity_tree_display(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2,
                                            is_call=True, steps=20)
            grids = log.calls()[0][1][12:15]
        # The grids fit a 20-step tree: 231 node rows, step 20's time on row 22.
        self.assertEqual([g[:2] for g in grids], [(231, 3), (23, 1), (7, 1)])
        self.assertEqual(len(tree.steps), 21)
        self.assertEqual(tree.steps[3].time, 0.75)
        self.assertEqual(tree.steps[3].nodes[2], zelt.EquityNode(stock=101.0, value=32.0, exercised=False))
        self.assertTrue(tree.steps[3].nodes[3].exercised)
        self.assertEqual(tree.parameters, zelt.EquityTreeParameters(0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001))
        self.assertEqual(tree.price, 0.0)

    def test_tree_bond_display_reads_the_grids(self):
        with using_stub():
            tree = zelt.tree_bond_display(bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2,
                                          option_maturity=1, strike=100, call_flag=True, zero_curve=[(1, 0.05)],
                                          volatility=0.01, reversion=0.1)
        self.assertEqual([len(s.nodes) for s in tree.steps], [1, 3, 5])
        self.assertEqual(tree.steps[2], zelt.RateStep(1.0, 0.02, tree.steps[2].nodes))
        self.assertEqual(tree.steps[2].nodes[4], zelt.RateNode(rate=0.07, value=2.4, bond_price=94.0, exercised=True))
        self.assertFalse(tree.steps[2].nodes[3].exercised)
        self.assertEqual(tree.branches, [zelt.Branch(0.2, 0.6, 0.2)] * 3)

    def test_a_failure_status_raises_zelt_error(self):
        with using_stub(status=-3):
            with self.assertRaises(zelt.ZeltError) as c:
                zelt.black_cap(start_years=1, end_years=5, cap_rate=0.05, principal=100, frequency=4,
                               volatility=0.2, cap_flag=True, zero_curve=[(1, 0.05)])
        self.assertEqual((c.exception.export, c.exception.status, c.exception.message),
                         ("ZQ_BlackCap", -3, "the cap schedule cannot be built"))


class ArgumentErrorTest(unittest.TestCase):
    def test_bad_arguments_are_refused_before_the_call(self):
        base = dict(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True)
        with using_stub() as log:
            with self.assertRaisesRegex(TypeError, "missing required keyword arguments: strike, volatility"):
                zelt.black_scholes(spot=100, rate=0.05, maturity=1, is_call=True)
            with self.assertRaisesRegex(TypeError, "unexpected keyword arguments: spott"):
                zelt.black_scholes(spott=1, **base)
            with self.assertRaisesRegex(TypeError, "dividends: row 1 is not a pair"):
                zelt.black_scholes(dividends=[(0.5, 1), (1, 2, 3)], **base)
            with self.assertRaisesRegex(ValueError, "barrier_type must be one of 'up-in' \\(5\\)"):
                zelt.barrier(barrier=90, barrier_type="sideways", **base)
            with self.assertRaisesRegex(TypeError, "steps must be an integer"):
                zelt.equity_tree(steps=10.5, **base)
            with self.assertRaises(ValueError):
                zelt.black_scholes(**dict(base, spot="abc"))
            self.assertEqual(log.calls(), [])

    def test_an_export_missing_from_the_library(self):
        from .support import using_library
        with using_library(path_from_env("ZELT_SAFEARRAY_LIBRARY")):
            with self.assertRaises(zelt.ZeltError) as c:
                zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True)
        self.assertIsNone(c.exception.status)
        self.assertIn("ZQ_BlackScholes is not available in this build of libzelt", str(c.exception))

    def test_a_library_that_cannot_be_loaded(self):
        from .support import using_library
        with using_library("/nonexistent/libzelt.so"):
            with self.assertRaisesRegex(zelt.ZeltError, "cannot load libzelt"):
                zelt.chooser(spot=100, strike=100, rate=0.05, volatility=0.2, maturity=1, choice_time=0.5)


if __name__ == "__main__":
    unittest.main()
