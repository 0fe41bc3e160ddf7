"""Prices through the package against a C host calling libzelt directly: the same numbers to
the last bit."""

import os
import unittest

from .support import using_library, zelt
from zelt_test_support import REFERENCE_CASES, path_from_env, reference_results


class PricesTest(unittest.TestCase):
    def test_cases_match_the_c_host(self):
        reference = reference_results()
        checked = 0
        with using_library(os.environ.get("ZELT_LIBRARY") or path_from_env("ZELT_REAL_LIBRARY")):
            for case, command, _, kwargs in REFERENCE_CASES:
                with self.subTest(case):
                    if reference[case] is None:
                        continue
                    status, results = reference[case]
                    f = getattr(zelt, next(e["python"] for e in zelt.EXPORTS if e["command"] == command))
                    if status != 0:
                        with self.assertRaises(zelt.ZeltError) as c:
                            f(**kwargs)
                        self.assertEqual(c.exception.status, status)
                    else:
                        got = f(**kwargs)
                        self.assertEqual(list(got)[:len(results)], results)
                    checked += 1
        self.assertGreater(checked, 0)


if __name__ == "__main__":
    unittest.main()
