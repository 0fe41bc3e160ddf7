"""The display subcommands: the grids read back into trees, printed, given as JSON and drawn
as SVG, checked against the tree's own arithmetic (Cox, Ross and Rubinstein, 1979)."""

import json
import os
import re
import tempfile
import unittest

from zelt_test_support import CURVE_FILE, run_cli

EQUITY = ["equity-tree-display", "--spot", "100", "--strike", "100", "--rate", "0.05", "--maturity", "1",
          "--volatility", "0.2", "--put", "--american", "--steps", "3"]
BOND = ["tree-bond-display", "--bond-maturity", "5", "--coupon-rate", "0.05", "--principal", "100",
        "--frequency", "2", "--option-maturity", "1", "--strike", "100", "--call", "--curve", "1:0.05",
        "--volatility", "0.01", "--reversion", "0.1", "--steps", "2", "--today", "2027-03-31"]
EXERCISED = "#dd6b20"
BRANCH = 'stroke="#a0aec0"'


class DisplayTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def run_ok(self, args):
        status, out, err = run_cli(args)
        self.assertEqual(status, 0, err)
        return out

    def svg(self, args):
        path = os.path.join(self.dir.name, "tree.svg")
        self.run_ok(args + ["--svg", path])
        with open(path) as f:
            svg = f.read()
        self.assertTrue(svg.startswith("<svg ") and svg.rstrip().endswith("</svg>"))
        return svg

    def test_equity_tree_as_json_table_and_svg(self):
        tree = json.loads(self.run_ok(EQUITY + ["--json"]))
        p = tree["parameters"]
        self.assertEqual([len(s["nodes"]) for s in tree["steps"]], [1, 2, 3, 4])
        exercised = 0
        for k, step in enumerate(tree["steps"]):
            self.assertAlmostEqual(step["time"], k / 3, places=12)
            for n, node in enumerate(step["nodes"]):
                # Node n of step k: n up-moves and k - n down-moves from the spot.
                self.assertAlmostEqual(node["stock"], 100 * p["up"] ** n * p["down"] ** (k - n), places=9)
                payoff = max(100 - node["stock"], 0.0)
                self.assertGreaterEqual(node["value"], payoff - 1e-12)
                if k == 3:
                    self.assertAlmostEqual(node["value"], payoff, places=12)
                if node["exercised"]:
                    exercised += 1
                    self.assertAlmostEqual(node["value"], payoff, places=12)
        self.assertEqual(tree["price"], tree["steps"][0]["nodes"][0]["value"])
        table = self.run_ok(EQUITY).splitlines()
        self.assertIn("prob_up", "\n".join(table))
        last = tree["steps"][3]["nodes"][3]
        self.assertEqual(table[-1].split()[:2], ["3", "3"])
        self.assertAlmostEqual(float(table[-1].split()[3]), last["stock"], places=6)
        svg = self.svg(EQUITY)
        self.assertEqual(len(re.findall(r"<circle [^>]*><title>([^<]*)</title>", svg)), 10)
        self.assertEqual(len([c for c in re.findall(r"<circle [^>]*>", svg) if EXERCISED in c]), exercised + 1)  # + legend
        self.assertEqual(svg.count(BRANCH), 2 * (1 + 2 + 3))  # two branches per node before the last step
        self.assertIn("time (years)", svg)
        self.assertIn("asset price", svg)

    def test_short_rate_tree_as_json_table_and_svg(self):
        tree = json.loads(self.run_ok(BOND + ["--json"]))
        self.assertEqual(tree["today"], "2027-03-31")
        counts = [len(s["nodes"]) for s in tree["steps"]]
        self.assertEqual(counts[:2], [1, 3])
        self.assertEqual(tree["price"], tree["steps"][0]["nodes"][0]["value"])
        for b in tree["branches_before_expiry"]:
            self.assertAlmostEqual(b["up"] + b["middle"] + b["down"], 1.0, places=12)
        self.assertEqual(len(tree["branches_before_expiry"]), counts[-2])
        table = self.run_ok(BOND)
        self.assertIn(f"branch probabilities of step {len(counts) - 2}", table)
        svg = self.svg(BOND)
        self.assertEqual(len(re.findall(r"<circle [^>]*><title>", svg)), sum(counts))
        exercised = sum(n["exercised"] for s in tree["steps"] for n in s["nodes"])
        self.assertEqual(len([c for c in re.findall(r"<circle [^>]*>", svg) if EXERCISED in c]), exercised + 1)
        self.assertEqual(svg.count(BRANCH), 3 * sum(counts[:-1]))  # three branches per node before the last step
        self.assertIn("short rate (% per year)", svg)
        self.assertIn("today 2027-03-31", svg)


if __name__ == "__main__":
    unittest.main()


class ShortRateBranchesTest(unittest.TestCase):
    """The branches the command lays out agree with the library's own probabilities: for the
    trinomial geometry of Hull and White (1994) a node at level j branching to level k of the
    next step has p_up - p_down = eta, the expected next level j (1 - a L) less k."""

    def test_middle_branches_reproduce_the_branch_probabilities(self):
        args = BOND[:BOND.index("--curve")] + ["--curve", CURVE_FILE, "--volatility", "0.01", "--reversion", "0.3",
                                               "--steps", "8", "--american", "--json", "--today", "2027-03-31"]
        status, out, err = run_cli(args)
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
