"""The command line's view of the engine's catalog against include/zelt.h, and its options
reaching the pricing: pairs of invocations that must price the same (defaults, flag pairs,
choice words and codes, --dirty) or differently (each flag of a pair), through the real engine."""

import csv
import io
import json
import os
import tempfile
import unittest

from zelt_test_support import CURVE_FILE, SOURCE, cli_table, header_exports, run_cli

COMMANDS = {
    "black-scholes", "barrier", "compound", "lookback", "average-price", "chooser", "binary",
    "equity-tree", "bond-price", "bond-price2", "swap", "black-bond-option", "black-swap-option",
    "black-cap", "vorlex-bond-option", "vorlex-swap-option", "vorlex-cap", "tree-bond-option",
    "tree-swap-option", "tree-cap", "bond-tree-rate-delta", "cap-tree-rate-delta",
    "equity-tree-display", "tree-bond-display"}

BS_TERMS = ["black-scholes", "--strike", "100", "--maturity", "1"]
BS = BS_TERMS + ["--spot", "100", "--rate", "0.05", "--volatility", "0.2"]
LOOKBACK = ["lookback", "--spot", "100", "--rate", "0.05", "--volatility", "0.3", "--maturity", "1", "--call"]
BARRIER = ["barrier", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1", "--volatility", "0.25",
           "--barrier", "90", "--call"]
TREE = ["equity-tree", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1", "--volatility", "0.3",
        "--steps", "50", "--put", "--dividends", "0.5:2"]
BOND_TERMS = ["--bond-maturity", "5.25", "--coupon-rate", "0.05", "--principal", "100", "--frequency", "2",
              "--curve", CURVE_FILE]
BOND = BOND_TERMS + ["--today", "2027-03-31"]


def priced(args):
    code, out, err = run_cli(args + ["--json"])
    if code != 0:
        raise AssertionError(f"{args}: exit {code}: {err}")
    got = json.loads(out)
    got.pop("command")
    got.pop("export")
    return got


class TableTest(unittest.TestCase):
    def test_every_export_once_with_the_header_arguments_in_order(self):
        header = header_exports()
        table = cli_table()
        self.assertEqual(sorted(e["export"] for e in table), sorted(header))
        self.assertEqual({e["command"] for e in table}, COMMANDS)
        for e in table:
            with self.subTest(export=e["export"]):
                self.assertEqual([a["name"] for a in e["arguments"]], [name for _, name in header[e["export"]]])

    def test_help_of_every_subcommand_names_its_options_and_units(self):
        for e in cli_table():
            with self.subTest(command=e["command"]):
                status, out, err = run_cli([e["command"], "--help"])
                self.assertEqual(status, 0, err)
                self.assertIn(e["export"], out)
                for a in e["arguments"]:
                    for key in ("option", "off_option"):
                        if a.get(key) and a["kind"] not in ("grid", "result"):
                            self.assertIn("--" + a[key], out)
                for option in ("--today", "--no-checks", "--json"):
                    self.assertIn(option, out)
                self.assertIn("vega and rho per percentage point", out)
                self.assertIn("theta is per calendar day", out)

    def test_list_names_every_command(self):
        status, out, _ = run_cli(["list"])
        self.assertEqual(status, 0)
        for c in COMMANDS:
            self.assertIn(c, out)


class OptionsTest(unittest.TestCase):
    def test_invocations_that_must_price_the_same(self):
        cases = [
            ("dividend yield defaults to 0", BS + ["--call"], BS + ["--call", "--dividend-yield", "0"]),
            ("maximum and minimum so far default to the spot", LOOKBACK,
             LOOKBACK + ["--maximum-so-far", "100", "--minimum-so-far", "100"]),
            ("a choice by word or by code", BARRIER + ["--barrier-type", "down-out"], BARRIER + ["--barrier-type", "8"]),
            ("the dividends flag follows the dividends", TREE, TREE + ["--use-dividends"]),
            ("bond-price --dirty is bond-price2 --dirty", ["bond-price", "--dirty"] + BOND,
             ["bond-price2", "--dirty"] + BOND),
            ("bond-price is bond-price2 --clean", ["bond-price"] + BOND, ["bond-price2", "--clean"] + BOND),
        ]
        for name, a, b in cases:
            with self.subTest(name):
                self.assertEqual(priced(a), priced(b))

    def test_each_option_of_a_flag_pair_reaches_the_pricing(self):
        cases = [
            ("call or put", BS + ["--call"], BS + ["--put"]),
            ("dividends used or ignored", TREE, TREE + ["--ignore-dividends"]),
            ("dirty or clean", ["bond-price2", "--dirty"] + BOND, ["bond-price2", "--clean"] + BOND),
            ("a valuation date", ["bond-price"] + BOND, ["bond-price"] + BOND_TERMS + ["--today", "2028-02-29"]),
        ]
        for name, a, b in cases:
            with self.subTest(name):
                self.assertNotEqual(priced(a)["price"], priced(b)["price"])

    def test_a_failure_status_gives_its_meaning_and_exit_status_1(self):
        args = TREE[:TREE.index("--steps")] + ["--steps", "0", "--put"]
        code, out, err = run_cli(args)
        self.assertEqual((code, out), (1, ""), err)
        self.assertIn("ZQ_TreeEquityOpt returned status -9: an argument is outside the domain", err)
        code, out, _ = run_cli(args + ["--json"])
        self.assertEqual(code, 1)
        self.assertEqual(json.loads(out)["status"], -9)


class ValuationDateTest(unittest.TestCase):
    SWAP = ["swap", "--swap-start", "0", "--swap-maturity", "5", "--fixed-rate", "0.04", "--principal", "1000000",
            "--frequency", "4", "--curve", CURVE_FILE]

    def test_today_sets_the_date_and_every_output_names_it(self):
        values = {}
        for day in ("2027-03-31", "2028-02-29", "2029-06-15"):
            got = priced(self.SWAP + ["--today", day])
            self.assertEqual(got["today"], day)
            values[day] = got["value"]
            code, out, _ = run_cli(self.SWAP + ["--today", day])
            self.assertEqual(code, 0)
            self.assertEqual(out.splitlines()[-1].split(), ["today", day])
        self.assertEqual(len(set(values.values())), 3, values)
        # An equity price does not depend on the date; its output still names it.
        self.assertEqual(priced(BS + ["--call", "--today", "2027-03-31"])["price"],
                         priced(BS + ["--call", "--today", "2030-01-02"])["price"])

    def test_a_bad_date_is_a_usage_error(self):
        for day in ("2027-02-29", "2027-13-01", "27-03-31", "2027-3-31", "tomorrow"):
            with self.subTest(day):
                code, out, err = run_cli(self.SWAP + ["--today", day])
                self.assertEqual((code, out), (2, ""))
                self.assertIn(f"--today: '{day}' is not a date YYYY-MM-DD", err)


class ChecksTest(unittest.TestCase):
    def test_values_a_user_almost_never_means_are_refused_unless_no_checks(self):
        cases = [
            ("volatility not above 0", BS_TERMS + ["--call", "--spot", "100", "--rate", "0.05", "--volatility", "-0.2"],
             "volatility", 0),
            ("a NaN spot", BS_TERMS + ["--call", "--spot", "nan", "--rate", "0.05", "--volatility", "0.2"], "spot",
             -9),
            ("an infinite rate", BS_TERMS + ["--call", "--spot", "100", "--rate", "inf", "--volatility", "0.2"], "rate",
             0),
        ]
        for name, args, argument, library_status in cases:
            with self.subTest(name):
                code, out, err = run_cli(args)
                self.assertEqual((code, out), (1, ""), err)
                self.assertIn("refused: ", err)
                self.assertIn(argument, err)
                # Untouched, the library prices the value as it stands: a negative volatility is
                # priced as the formula gives it, a NaN spot gives a NaN price, which the library
                # itself refuses with -9.
                code, out, err = run_cli(args + ["--no-checks", "--json"])
                self.assertNotIn("refused", err)
                self.assertEqual(json.loads(out)["status"], library_status, err)

    def test_a_curve_rate_above_1_is_priced_with_a_warning(self):
        code, out, err = run_cli(["bond-price", "--bond-maturity", "5", "--coupon-rate", "0.05", "--principal", "100",
                                  "--frequency", "2", "--curve", "1:5,10:5", "--today", "2027-03-31"])
        self.assertEqual(code, 0, err)
        self.assertIn("warning: ", err)
        self.assertIn("did you mean", err)


class VersionAndCompletionTest(unittest.TestCase):
    def test_version(self):
        code, out, _ = run_cli(["--version"])
        self.assertEqual(code, 0)
        self.assertRegex(out.strip(), r"^zelt \d+\.\d+\.\d+$")

    def test_bash_completion_offers_every_command_and_its_options(self):
        import subprocess
        from zelt_test_support import path_from_env
        code, script, err = run_cli(["completion", "bash"])
        self.assertEqual(code, 0, err)

        def complete(*words):
            line = " ".join(["zelt"] + list(words))
            program = (script + "\nCOMP_WORDS=(" + line + ")\nCOMP_CWORD=" + str(len(words)) +
                       "\n_zelt\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
            return subprocess.run(["bash", "-c", program], capture_output=True, text=True, check=True).stdout.split()

        self.assertTrue(COMMANDS | {"book", "list", "completion"} <= set(complete("")))
        self.assertEqual(complete("black-sch"), ["black-scholes"])
        options = complete("swap", "--")
        for option in ("--swap-start", "--curve", "--today", "--no-checks", "--json"):
            self.assertIn(option, options)
        self.assertIn("--strict", complete("book", "--"))
        self.assertTrue(path_from_env("ZELT_CLI"))
        code, _, err = run_cli(["completion", "fish"])
        self.assertEqual(code, 2)


if __name__ == "__main__":
    unittest.main()


class HandoverTest(unittest.TestCase):
    """`zelt scenarios` and `zelt book --scheduler` hand the command to the Python package's
    zelt-dask (zelt.distributed; without --scheduler, scenarios are priced in that process), and
    `zelt serve` to zelt-serve."""

    def test_serve_is_zelt_serve(self):
        code, out, err = run_cli(["serve", "--help"])
        self.assertEqual(code, 0, err)
        self.assertIn("zelt-serve", out)

    def test_scenarios_without_a_scheduler_price_every_row_under_each_scenario(self):
        with tempfile.TemporaryDirectory() as d:
            scenarios = os.path.join(d, "scenarios.csv")
            with open(scenarios, "w") as f:
                f.write("scenario,kind,shift\nup,parallel,0.0001\n")
            book = os.path.join(SOURCE, "examples", "book.csv")
            code, out, err = run_cli(["scenarios", book, scenarios, "--today", "2027-03-31", "--quiet"])
        if code == 2 and "No module named" in err:
            self.skipTest("the Python package's dependencies (numpy, pandas, dask) are not installed")
        # Exit 1: the book's two display rows have no price to move (as `zelt book`, 1 when a
        # row failed); every other row is priced.
        self.assertEqual(code, 1, err)
        rows = list(csv.DictReader(io.StringIO(out)))
        self.assertEqual([r["id"] for r in rows if r["status"] != "0"],
                         ["tree-display-put", "tree-bond-display"], out[-400:])
        self.assertEqual(list(rows[0])[:3], ["id", "base", "up"], out[:200])
        swap = next(r for r in rows if r["id"].startswith("swap"))
        self.assertNotEqual(swap["base"], swap["up"], swap)  # a rate instrument moves with the curve

    def test_a_missing_program_is_a_usage_error_naming_it(self):
        for args, variable in ((["book", "--scheduler", "tcp://127.0.0.1:8786", "book.csv"], "ZELT_DASK"),
                               (["serve"], "ZELT_SERVE")):
            with self.subTest(variable):
                env = dict(os.environ, **{variable: "/nonexistent/program"})
                code, out, err = run_cli(args, env=env)
                self.assertEqual((code, out), (2, ""), err)
                self.assertIn("/nonexistent/program", err)
