"""The command line's table of exports against include/zelt.h, and every argument of every
subcommand reaching the export at its declared position (through a stub library that logs
what it receives)."""

import json
import unittest

from zelt_test_support import StubLog, check_stub_call, cli_table, header_exports, run_cli, with_defaults

COMMANDS = {
    "black-scholes", "barrier", "compound", "lookback", "average-price", "chooser", "binary",
    "equity-tree", "bond-price", "bond-price2", "swap", "black-bond-option", "black-swap-option",
    "black-cap", "vorlex-bond-option", "vorlex-swap-option", "vorlex-cap", "tree-bond-option",
    "tree-swap-option", "tree-cap", "bond-tree-rate-delta", "cap-tree-rate-delta",
    "equity-tree-display", "tree-bond-display"}


def distinct_arguments(entry, required_only=False):
    """Options giving every input argument a value of its own, and what the export should
    receive at each position: a number, an int, an array (rows, columns, points) or 'out'."""
    options = []
    expected = []
    for p, a in enumerate(entry["arguments"], start=1):
        kind = a["kind"]
        skip = required_only and a["default"] != "required"
        if kind == "number":
            value = p + 0.125
            if not skip:
                options += ["--" + a["option"], repr(value)]
            expected.append(value)
        elif kind == "integer":
            value = 10 * p + 3
            if not skip:
                options += ["--" + a["option"], str(value)]
            expected.append(value)
        elif kind == "flag":
            on = p % 2 == 1
            if not skip:
                options.append("--" + (a["option"] if on else a["off_option"]))
            expected.append(1 if on else 0)
        elif kind == "choice":
            words = sorted(a["choices"])
            word = words[p % len(words)]
            if not skip:
                options += ["--" + a["option"], word]
            expected.append(a["choices"][word])
        elif kind == "table":
            points = [(p + 0.5, float(p)), (p + 1.5, p + 1.0)]
            if not skip:
                options += ["--" + a["option"], ",".join(f"{x!r}:{y!r}" for x, y in points)]
            expected.append((2, 2, points))
        elif kind == "grid":
            expected.append("grid")
        else:
            expected.append("out")
    return options, expected


class TableTest(unittest.TestCase):
    def test_every_export_once_with_the_header_arguments_in_order(self):
        header = header_exports()
        table = cli_table()
        self.assertEqual(sorted(e["export"] for e in table), sorted(header))
        self.assertEqual({e["command"] for e in table}, COMMANDS)
        for e in table:
            with self.subTest(export=e["export"]):
                self.assertEqual([(a["ctype"], a["name"]) for a in e["arguments"]], header[e["export"]])

    def test_help_of_every_subcommand_names_its_options_and_units(self):
        for e in cli_table():
            with self.subTest(command=e["command"]):
                status, out, err = run_cli([e["command"], "--help"])
                self.assertEqual(status, 0, err)
                self.assertIn(e["export"], out)
                for a in e["arguments"]:
                    for key in ("option", "off_option"):
                        if key in a and a["kind"] not in ("grid", "result"):
                            self.assertIn("--" + a[key], out)
                self.assertIn("vega and rho per percentage point", out)
                self.assertIn("theta is per calendar day", out)

    def test_list_names_every_command(self):
        status, out, _ = run_cli(["list"])
        self.assertEqual(status, 0)
        for c in COMMANDS:
            self.assertIn(c, out)


class PlumbingTest(unittest.TestCase):
    def call(self, command, options, status=None):
        log = StubLog(status)
        try:
            code, out, err = run_cli([command] + options + ["--json"], env=log.env)
            return code, out, err, log.calls()
        finally:
            log.close()

    def test_every_argument_reaches_its_position(self):
        for e in cli_table():
            with self.subTest(command=e["command"]):
                options, expected = distinct_arguments(e)
                code, out, err, calls = self.call(e["command"], options)
                self.assertEqual(code, 0, err)
                check_stub_call(self, e, calls, expected)
                result = json.loads(out)
                self.assertEqual(result["status"], 0)
                for p, a in enumerate(e["arguments"], start=1):
                    if a["kind"] == "result":
                        self.assertEqual(result[a["result"]], p + 0.25)

    def test_defaults_reach_the_export(self):
        for e in cli_table():
            with self.subTest(command=e["command"]):
                options, expected = distinct_arguments(e, required_only=True)
                expected = with_defaults(e, expected)
                code, _, err, calls = self.call(e["command"], options)
                self.assertEqual(code, 0, err)
                check_stub_call(self, e, calls, expected)

    def test_dividends_flag_follows_the_dividends(self):
        base = ["--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
                "--volatility", "0.2", "--call"]
        for extra, flag in ((["--dividends", "0.5:1"], 1),
                            (["--dividends", "0.5:1", "--ignore-dividends"], 0),
                            ([], 0), (["--use-dividends"], 1)):
            with self.subTest(options=extra):
                code, _, err, calls = self.call("equity-tree", base + extra)
                self.assertEqual(code, 0, err)
                self.assertEqual(calls[0][1][11], flag)

    def test_bond_price_dirty_is_the_second_bond_export(self):
        base = ["--bond-maturity", "5", "--coupon-rate", "0.05", "--principal", "100",
                "--frequency", "2", "--curve", "1:0.05"]
        _, _, _, calls = self.call("bond-price", base)
        self.assertEqual(calls[0][0], "ZQ_BondPrice")
        code, out, err, calls = self.call("bond-price", base + ["--dirty"])
        self.assertEqual(code, 0, err)
        self.assertEqual(calls[0], ("ZQ_BondPrice2", [5.0, 0.05, 100.0, 2, 1, (1, 2, [(1.0, 0.05)]), "out"]))
        self.assertEqual(json.loads(out)["price"], 7.25)

    def test_choices_take_words_or_codes(self):
        base = ["--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
                "--barrier", "90", "--volatility", "0.2", "--put"]
        for word, code in (("up-in", 5), ("up-out", 6), ("down-in", 7), ("down-out", 8), ("7", 7)):
            _, _, err, calls = self.call("barrier", base + ["--barrier-type", word])
            self.assertEqual(calls[0][1][7], code, err)

    def test_a_failure_status_gives_its_meaning_and_exit_status_1(self):
        options, _ = distinct_arguments(next(e for e in cli_table() if e["command"] == "swap"))
        code, out, err, _ = self.call("swap", options, status=-2)
        self.assertEqual(code, 1)
        self.assertIn("ZQ_Swap returned status -2: an input array element cannot be read", err)
        result = json.loads(out)
        self.assertEqual((result["status"], result["message"]),
                         (-2, "an input array element cannot be read, or the swap schedule cannot be built"))


if __name__ == "__main__":
    unittest.main()
