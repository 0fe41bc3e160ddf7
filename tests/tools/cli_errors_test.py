"""Every error path of the command line: its message and exit status (2 for usage errors,
1 when the export cannot be called or returns a failure status)."""

import os
import unittest

from zelt_test_support import StubTestCase, path_from_env, run_cli

BS = ["black-scholes", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
      "--volatility", "0.2", "--call"]
SWAP = ["swap", "--swap-start", "0", "--swap-maturity", "5", "--fixed-rate", "0.05",
        "--principal", "100", "--frequency", "2"]


class UsageErrorTest(StubTestCase):
    def check(self, args, *fragments):
        status, out, err = run_cli(args, env=self.log.env)
        self.assertEqual(status, 2, err)
        for f in fragments:
            self.assertIn(f, err)
        self.assertEqual(self.log.calls(), [], "a usage error must not reach the library")
        return err

    def test_command_line_errors(self):
        cases = [
            ("unknown option", BS + ["--spott", "1"], ["--spott"]),
            ("missing number", ["black-scholes", "--strike", "100", "--rate", "0.05", "--maturity", "1",
                                "--volatility", "0.2", "--call"], ["missing required option --spot"]),
            ("several missing", ["black-scholes", "--call"], ["--spot", "--strike", "--rate", "--maturity", "--volatility"]),
            ("missing flag", BS[:-1], ["--call or --put"]),
            ("both flags", BS + ["--put"], ["--call or --put", "only one"]),
            ("malformed number", BS + ["--dividend-yield", "abc"], ["--dividend-yield: 'abc' is not a number"]),
            ("number out of range", BS + ["--dividend-yield", "1e400"], ["--dividend-yield: '1e400' is not a number"]),
            ("trailing characters", BS + ["--dividend-yield", "0.05x"], ["'0.05x' is not a number"]),
            ("integer out of range", ["equity-tree"] + BS[1:] + ["--steps", "3000000000"], ["'3000000000' is not a 32-bit integer"]),
            ("malformed integer", ["equity-tree"] + BS[1:] + ["--steps", "1.5"], ["--steps", "1.5"]),
            ("missing curve", SWAP, ["missing required option --curve"]),
            ("unknown choice", ["barrier"] + BS[1:] + ["--barrier", "90", "--barrier-type", "sideways"],
             ["--barrier-type", "sideways", "up-in (5)", "down-out (8)"]),
            ("no subcommand", [], []),
            ("display too large", ["equity-tree-display"] + BS[1:] + ["--steps", "60000"], ["--steps 60000", "too many"]),
            ("unknown subcommand", ["black-scholez"], ["black-scholez"]),
            ("malformed inline table", BS + ["--dividends", "0.5:2,1.0:x"], ["--dividends", "point 2", "1.0:x"]),
        ]
        for name, args, fragments in cases:
            with self.subTest(name):
                self.check(args, *fragments)

    def test_file_errors_name_the_file_line_and_field(self):
        missing = os.path.join(self.dir.name, "nowhere.csv")
        self.check(SWAP + ["--curve", missing], "--curve", "cannot read file", missing)
        bad_rate = self.file("curve.csv", "years,rate\n1,0.05\n2,five\n")
        self.check(SWAP + ["--curve", bad_rate], f"{bad_rate}:3:", "field 2 (zero rate) 'five' is not a number")
        bad_time = self.file("curve2.csv", "1,0.05\n\n# a comment\nx,0.05\n")
        self.check(SWAP + ["--curve", bad_time], f"{bad_time}:4:", "field 1 (years) 'x' is not a number")
        three = self.file("curve3.csv", "1,0.05\n2,0.05,7\n")
        self.check(SWAP + ["--curve", three], f"{three}:2:", "expected 2 fields (years, zero rate), found 3")
        divs = self.file("divs.csv", "time amount\n0.5 two\n")
        self.check(BS + ["--dividends", divs], f"{divs}:2:", "field 2 (amount) 'two' is not a number")

    def test_table_files_take_commas_semicolons_or_spaces_and_a_header(self):
        for text in ("years,rate\n1,0.05\n2,0.06\n", "1;0.05\n2;0.06\n", "# curve\n1 0.05\n\n2\t0.06\n"):
            path = self.file("ok.csv", text)
            status, _, err = run_cli(SWAP + ["--curve", path], env=self.log.env)
            self.assertEqual(status, 0, err)
        calls = self.log.calls()
        self.assertEqual(len(calls), 3)
        for _, values in calls:
            self.assertEqual(values[5], (2, 2, [(1.0, 0.05), (2.0, 0.06)]))

    def test_an_unwritable_svg_file(self):
        args = ["equity-tree-display"] + BS[1:] + ["--svg", os.path.join(self.dir.name, "no", "tree.svg")]
        status, _, err = run_cli(args, env=self.log.env)
        self.assertEqual(status, 2)
        self.assertIn("cannot write file", err)


class LibraryErrorTest(unittest.TestCase):
    def test_an_export_missing_from_the_library(self):
        # The host-array library holds none of the exports.
        status, out, err = run_cli(BS, library=path_from_env("ZELT_SAFEARRAY_LIBRARY"))
        self.assertEqual(status, 1)
        self.assertIn("ZQ_BlackScholes is not available in this build of libzelt", err)
        self.assertEqual(out, "")
        status, out, _ = run_cli(["list"], library=path_from_env("ZELT_SAFEARRAY_LIBRARY"))
        self.assertEqual(status, 0)
        self.assertIn("[not in this build]", out)

    def test_a_library_that_cannot_be_loaded(self):
        status, _, err = run_cli(BS, library="/nonexistent/libzelt.so")
        self.assertEqual(status, 1)
        self.assertIn("cannot load libzelt (/nonexistent/libzelt.so)", err)


if __name__ == "__main__":
    unittest.main()
