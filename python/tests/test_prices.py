"""Prices through the package against a C host calling libzelt directly: the same numbers to
the last bit, for every case the C host prices (tests/tools/reference_host.c)."""

import os
import unittest

from .support import using_library, zelt
from zelt_test_support import REFERENCE_CASES, display_figures, entry_for, path_from_env, reference_results


class PricesTest(unittest.TestCase):
    def test_cases_match_the_c_host(self):
        reference = reference_results()
        checked = 0
        with using_library(os.environ.get("ZELT_LIBRARY") or path_from_env("ZELT_REAL_LIBRARY")):
            for case, python_name, kwargs in REFERENCE_CASES:
                with self.subTest(case):
                    if reference[case] is None:
                        continue
                    status, results = reference[case]
                    entry = entry_for(zelt.EXPORTS, python_name)
                    f = getattr(zelt, python_name)
                    if status != 0:
                        with self.assertRaises(zelt.ZeltError) as c:
                            f(**kwargs)
                        self.assertEqual(c.exception.status, status)
                        continue
                    got = f(**kwargs)
                    if entry["display"] == "equity":
                        figures = display_figures(got.price, got.steps, lambda n: n.stock)
                    elif entry["display"]:
                        figures = display_figures(got.price, got.steps, lambda n: n.rate)
                    else:
                        figures = list(got)
                    self.assertEqual(figures, results)
                    checked += 1
        self.assertGreater(checked, 0)


if __name__ == "__main__":
    unittest.main()
