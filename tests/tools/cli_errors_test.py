"""Every error path of the command line: its message and exit status (2 for usage errors,
1 when the call is refused, fails or runs out of memory)."""

import json
import os
import subprocess
import tempfile
import unittest

from zelt_test_support import path_from_env, run_cli

BS = ["black-scholes", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
      "--volatility", "0.2", "--call"]
SWAP = ["swap", "--swap-start", "0", "--swap-maturity", "5", "--fixed-rate", "0.05",
        "--principal", "100", "--frequency", "2"]


class UsageErrorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def check(self, args, *fragments):
        status, out, err = run_cli(args)
        self.assertEqual((status, out), (2, ""), err)
        for f in fragments:
            self.assertIn(f, err)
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
            ("display too large", ["equity-tree-display"] + BS[1:] + ["--steps", "60000"],
             ["--steps 60000: the display would write about", "above the limit of 50 MB",
              "the largest display is --steps 1222"]),
            ("display too large as JSON", ["equity-tree-display"] + BS[1:] + ["--steps", "10000", "--json"],
             ["--steps 10000", "the largest display is --steps 1143"]),
            ("display too large as SVG", ["equity-tree-display"] + BS[1:] + ["--steps", "5000", "--svg", "/dev/null"],
             ["--steps 5000", "the largest display is --steps 510"]),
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

    def test_table_files_take_commas_semicolons_or_spaces_a_header_and_a_byte_order_mark(self):
        day = ["--today", "2027-03-31", "--json"]
        inline = json.loads(run_cli(SWAP + ["--curve", "1:0.05,2:0.06"] + day)[1])["value"]
        for text in ("years,rate\n1,0.05\n2,0.06\n", "1;0.05\n2;0.06\n", "# curve\n1 0.05\n\n2\t0.06\n",
                     "\ufeffyears,rate\r\n1,0.05\r\n2,0.06\r\n"):
            with self.subTest(text=text):
                path = self.file("ok.csv", text)
                status, out, err = run_cli(SWAP + ["--curve", path] + day)
                self.assertEqual(status, 0, err)
                self.assertEqual(json.loads(out)["value"], inline)

    def test_an_unwritable_svg_file(self):
        args = ["equity-tree-display"] + BS[1:] + ["--svg", os.path.join(self.dir.name, "no", "tree.svg")]
        status, _, err = run_cli(args)
        self.assertEqual(status, 2)
        self.assertIn("cannot write file", err)


class OutOfMemoryTest(unittest.TestCase):
    @unittest.skipIf(os.environ.get("ZELT_SANITIZED"), "a sanitizer's runtime needs more address space than the limit")
    def test_an_allocation_failure_is_a_clear_error(self):
        # Under a 200 MB address-space limit a display within the size bound still cannot be
        # built: the command says so and exits 1 instead of aborting.
        args = [path_from_env("ZELT_CLI"), "equity-tree-display"] + BS[1:] + ["--steps", "1100", "--json"]
        p = subprocess.run(["bash", "-c", 'ulimit -v 200000 && exec "$@"', "bash"] + args,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 1, p.stderr[-500:])
        self.assertIn("out of memory", p.stderr)


if __name__ == "__main__":
    unittest.main()
