"""Prices through the command line against a C host calling libzelt directly: the same
numbers to the last bit, for every case the C host prices."""

import json
import unittest

from zelt_test_support import REFERENCE_CASES, path_from_env, reference_results, run_cli


class PricesTest(unittest.TestCase):
    def test_cases_match_the_c_host(self):
        reference = reference_results()
        library = path_from_env("ZELT_REAL_LIBRARY")
        checked = 0
        for case, command, options, _ in REFERENCE_CASES:
            with self.subTest(case):
                self.assertIn(case, reference)
                if reference[case] is None:
                    continue  # the export is not in this build yet
                status, results = reference[case]
                code, out, err = run_cli([command] + options + ["--json"], library=library)
                got = json.loads(out)
                self.assertEqual(got["status"], status)
                self.assertEqual(code, 0 if status == 0 else 1, err)
                names = [k for k in got if k not in ("command", "export", "status", "message")]
                self.assertEqual([got[n] for n in names][:len(results)], results)
                checked += 1
        self.assertGreater(checked, 0)

    def test_human_table_is_aligned(self):
        _, command, options, _ = REFERENCE_CASES[0]
        code, out, err = run_cli([command] + options, library=path_from_env("ZELT_REAL_LIBRARY"))
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual([l.split()[0] for l in lines], ["price", "delta", "gamma", "vega", "theta", "rho"])
        self.assertEqual(len({len(l) for l in lines}), 1)


if __name__ == "__main__":
    unittest.main()
