"""The display subcommands: the grids read back into trees (through the stub library, which
writes a known tree), printed, given as JSON and drawn as SVG."""

import json
import os
import re
import unittest

from zelt_test_support import CURVE_FILE, StubTestCase, path_from_env, run_cli

EQUITY = ["equity-tree-display", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
          "--volatility", "0.2", "--put", "--american", "--steps", "3"]
BOND = ["tree-bond-display", "--bond-maturity", "5", "--coupon-rate", "0.05", "--principal", "100",
        "--frequency", "2", "--option-maturity", "1", "--strike", "100", "--call", "--curve", "1:0.05",
        "--volatility", "0.01", "--reversion", "0.1"]
EXERCISED = "#dd6b20"
BRANCH = 'stroke="#a0aec0"'


class DisplayTest(StubTestCase):
    def run_ok(self, args):
        status, out, err = run_cli(args, env=self.log.env)
        self.assertEqual(status, 0, err)
        return out

    def test_equity_tree_as_json_table_and_svg(self):
        # The stub's tree: node (k, n) has value 10k + n, stock 100 + 2n - k, exercised when n == k.
        tree = json.loads(self.run_ok(EQUITY + ["--json"]))
        self.assertEqual(len(tree["steps"]), 4)
        self.assertEqual(tree["steps"][2], {"time": 0.5, "nodes": [
            {"stock": 98.0, "value": 20.0, "exercised": False},
            {"stock": 100.0, "value": 21.0, "exercised": False},
            {"stock": 102.0, "value": 22.0, "exercised": True}]})
        self.assertEqual(tree["parameters"]["prob_up"], 0.4)
        self.assertEqual(tree["price"], 0.0)
        table = self.run_ok(EQUITY).splitlines()
        self.assertIn("prob_up 0.4", "\n".join(table))
        self.assertEqual(table[-1].split(), ["3", "3", "0.75", "103", "33", "1"])
        svg_path = os.path.join(self.dir.name, "tree.svg")
        self.run_ok(EQUITY + ["--svg", svg_path])
        with open(svg_path) as f:
            svg = f.read()
        self.assertTrue(svg.startswith("<svg ") and svg.rstrip().endswith("</svg>"))
        nodes = re.findall(r"<circle [^>]*><title>([^<]*)</title>", svg)
        self.assertEqual(len(nodes), 10)
        self.assertEqual(len([c for c in re.findall(r"<circle [^>]*>", svg) if EXERCISED in c]), 4 + 1)  # + legend
        self.assertEqual(svg.count(BRANCH), 2 * (1 + 2 + 3))  # two branches per node before the last step
        self.assertIn("time (years)", svg)
        self.assertIn("asset price", svg)
        self.assertIn("step 2, node 1: asset 100, option 21", svg)

    def test_short_rate_tree_as_json_table_and_svg(self):
        # The stub's tree: steps of 1, 3, 5 nodes; node j of step i has rate 0.01 (i + j + 1),
        # value i + 0.1 j, and is exercised at the top node.
        tree = json.loads(self.run_ok(BOND + ["--json"]))
        self.assertEqual([len(s["nodes"]) for s in tree["steps"]], [1, 3, 5])
        self.assertEqual(tree["steps"][1]["nodes"][2], {"rate": 0.04, "value": 1.2, "bond_price": 92.0, "exercised": True, "middle_branch": 3})
        self.assertEqual(tree["branches_before_expiry"], [{"up": 0.2, "middle": 0.6, "down": 0.2}] * 3)
        table = self.run_ok(BOND)
        self.assertIn("branch probabilities of step 1", table)
        svg_path = os.path.join(self.dir.name, "tree.svg")
        self.run_ok(BOND + ["--svg", svg_path])
        with open(svg_path) as f:
            svg = f.read()
        self.assertEqual(len(re.findall(r"<circle [^>]*><title>", svg)), 9)
        self.assertEqual(len([c for c in re.findall(r"<circle [^>]*>", svg) if EXERCISED in c]), 3 + 1)
        self.assertEqual(svg.count(BRANCH), 3 + 3 * 3)  # three branches per node before the last step
        self.assertIn("short rate (% per year)", svg)


if __name__ == "__main__":
    unittest.main()


class ShortRateBranchesTest(unittest.TestCase):
    """The branches the command lays out agree with the library's own probabilities: for the
    trinomial geometry of Hull and White (1994) a node at level j branching to level k of the
    next step has p_up - p_down = eta, the expected next level j (1 - a L) less k."""

    def test_middle_branches_reproduce_the_branch_probabilities(self):
        args = BOND[:-6] + ["--curve", CURVE_FILE, "--volatility", "0.01", "--reversion", "0.3",
                            "--steps", "8", "--american", "--json"]
        status, out, err = run_cli(args, library=path_from_env("ZELT_REAL_LIBRARY"))
        if status == 1 and "not available" in err:
            self.skipTest(err.strip())
        self.assertEqual(status, 0, err)
        tree = json.loads(out)
        steps = tree["steps"]
        before = steps[-2]
        length = (steps[-1]["time"] - before["time"]) * 365.0
        previous = (before["time"] - steps[-3]["time"]) * 365.0
        reversion = 0.3 / 365.0  # per day
        centre = (len(before["nodes"]) - 1) // 2
        next_centre = (len(steps[-1]["nodes"]) - 1) // 2
        branches = tree["branches_before_expiry"]
        self.assertEqual(len(branches), len(before["nodes"]))
        widths = [len(s["nodes"]) for s in steps]
        self.assertLess(widths[-1], 2 * len(steps) - 1, "the tree should reach its width limit")
        for j, (node, b) in enumerate(zip(before["nodes"], branches)):
            expected_level = (j - centre) * (previous / length) ** 0.5 * (1 - reversion * length)
            eta = expected_level - (node["middle_branch"] - next_centre)
            self.assertAlmostEqual(b["up"] - b["down"], eta, delta=1e-9, msg=f"node {j}")
        for s, nxt in zip(steps, steps[1:]):
            for node in s["nodes"]:
                self.assertTrue(1 <= node["middle_branch"] <= len(nxt["nodes"]) - 2)
