"""Prices through the command line against a C host calling libzelt directly: the same
numbers to the last bit, for every case the C host prices (reference_host.c)."""

import json
import unittest

from zelt_test_support import (REFERENCE_CASES, cli_options, cli_table, display_figures, entry_for,
                               path_from_env, reference_results, run_cli)


class PricesTest(unittest.TestCase):
    def test_cases_match_the_c_host(self):
        self.check_cases(reference_results(), [])

    def test_cases_on_a_date_match_the_c_host_under_that_clock(self):
        # The exports read the clock; the command line takes the date: the same bits.
        for today in ("2027-03-31", "2028-02-29", "2030-12-31"):
            self.check_cases(reference_results(today), ["--today", today], today)

    def check_cases(self, reference, extra, today=None):
        table = cli_table()
        library = path_from_env("ZELT_REAL_LIBRARY")
        checked = 0
        for case, python_name, kwargs in REFERENCE_CASES:
            with self.subTest(case, today=today):
                self.assertIn(case, reference)
                if reference[case] is None:
                    continue  # the export is not in this build
                status, results = reference[case]
                entry = entry_for(table, python_name)
                code, out, err = run_cli(cli_options(entry, kwargs) + ["--json"] + extra, library=library)
                got = json.loads(out)
                if today is not None:
                    self.assertEqual(got["today"], today)
                self.assertEqual(got["status"], status)
                self.assertEqual(code, 0 if status == 0 else 1, err)
                if entry["display"] == "equity":
                    figures = display_figures(got["price"], got["steps"], lambda n: n["stock"])
                elif entry["display"]:
                    figures = display_figures(got["price"], got["steps"], lambda n: n["rate"])
                else:
                    figures = [got[a["result"]] for a in entry["arguments"] if a["kind"] == "result"]
                self.assertEqual(figures, results)
                checked += 1
        self.assertGreater(checked, 0)

    def test_human_table_is_aligned(self):
        case = REFERENCE_CASES[0]
        code, out, err = run_cli(cli_options(entry_for(cli_table(), case[1]), case[2]),
                                 library=path_from_env("ZELT_REAL_LIBRARY"))
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["price", "delta", "gamma", "vega", "theta", "rho", "today"])
        self.assertEqual(len({len(line) for line in lines}), 1)


if __name__ == "__main__":
    unittest.main()
