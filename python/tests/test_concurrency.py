"""Results and errors that pickle, calls in worker processes, and calls from many threads at
once each getting their own numbers."""

import concurrent.futures
import pickle
import threading
import unittest

from .support import BASE, CURVE, np, require_engine, zelt


def setUpModule():
    require_engine()


def _price_in_worker(spot):
    return zelt.black_scholes(**dict(BASE, spot=spot))


class PickleTest(unittest.TestCase):
    def test_results_and_errors_round_trip(self):
        values = [zelt.black_scholes(**BASE),
                  zelt.black_scholes(**dict(BASE, spot=np.array([90.0, 110.0]))),
                  zelt.equity_tree_display(**dict(BASE, steps=3)),
                  zelt.tree_bond_display(bond_maturity=5, coupon_rate=0.05, principal=100, frequency=2,
                                         option_maturity=1, strike=100, call_flag=True, zero_curve=CURVE,
                                         volatility=0.01, reversion=0.1, steps=3, today="2027-01-04")]
        for v in values:
            with self.subTest(type(v).__name__):
                back = pickle.loads(pickle.dumps(v))
                self.assertEqual(type(back), type(v))
                self.assertEqual(repr(back), repr(v))
        try:
            zelt.black_scholes(**dict(BASE, volatility=-1.0))
        except zelt.RefusedError as e:
            back = pickle.loads(pickle.dumps(e))
            self.assertEqual((type(back), str(back), back.status), (type(e), str(e), e.status))

    def test_process_pool(self):
        spots = [80.0, 100.0, 120.0]
        with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
            got = list(pool.map(_price_in_worker, spots))
            direct = pool.submit(zelt.black_scholes, **BASE).result()
        self.assertEqual(got, [_price_in_worker(s) for s in spots])
        self.assertEqual(direct, zelt.black_scholes(**BASE))


class ThreadTest(unittest.TestCase):
    def test_threads_get_their_own_results(self):
        # Each thread prices its own spot (scalar calls on per-thread buffers) and a small
        # array, many times over, while the others do the same.
        spots = [60.0 + 10 * k for k in range(8)]
        want = {s: zelt.black_scholes(**dict(BASE, spot=s)) for s in spots}
        want_array = {s: zelt.black_scholes(**dict(BASE, spot=np.array([s, s + 1]))).price.tolist() for s in spots}
        wrong = []
        start = threading.Barrier(len(spots))

        def work(s):
            start.wait()
            for i in range(300):
                if zelt.black_scholes(**dict(BASE, spot=s)) != want[s]:
                    wrong.append((s, i, "scalar"))
                if i % 10 == 0 and zelt.black_scholes(**dict(BASE, spot=np.array([s, s + 1]))).price.tolist() \
                        != want_array[s]:
                    wrong.append((s, i, "array"))

        threads = [threading.Thread(target=work, args=(s,)) for s in spots]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


class DisplayBoundTest(unittest.TestCase):
    def test_a_display_past_the_bound_is_refused_naming_the_largest_allowed(self):
        with self.assertRaises(ValueError) as c:
            zelt.equity_tree_display(**dict(BASE, steps=3000))
        text = str(c.exception)
        self.assertIn("more than the 50 MB", text)
        largest = int(text.split("the largest step count allowed is ")[1].split(" ")[0])
        self.assertGreater(largest, 100)
        tree = zelt.equity_tree_display(**dict(BASE, steps=largest))
        self.assertEqual((len(tree.steps), len(tree.steps[-1].nodes)), (largest + 1, largest + 1))
        self.assertEqual(tree.price, zelt.equity_tree(**dict(BASE, steps=largest)).price)
        with self.assertRaises(ValueError):
            zelt.equity_tree_display(**dict(BASE, steps=largest + 1))


if __name__ == "__main__":
    unittest.main()
