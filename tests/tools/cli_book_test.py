"""zelt book: the example book, bad rows reported by line without stopping the others, results
in input order whatever the threads, CSV and JSON lines, tables relative to the book, and the
progress bar only on a terminal for a run of more than a second."""

import csv
import io
import json
import os
import pty
import subprocess
import tempfile
import time
import unittest

from zelt_test_support import SOURCE, StubLog, path_from_env, run_cli

EXAMPLE = os.path.join(SOURCE, "examples", "book.csv")


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


class BookTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def book(self, text, name="book.csv"):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_the_example_book_covers_every_export_and_prices_through_the_stub(self):
        log = StubLog()
        try:
            status, out, err = run_cli(["book", EXAMPLE], env=log.env)
            self.assertEqual(status, 0, err)
            got = rows(out)
            with open(EXAMPLE) as f:
                given = list(csv.DictReader(f))
            self.assertGreaterEqual(len(given), 30)
            self.assertEqual([r["id"] for r in got], [r["id"] for r in given])
            self.assertEqual([int(r["line"]) for r in got], list(range(2, len(given) + 2)))
            self.assertTrue(all(r["status"] == "0" for r in got))
            exports = {name for name, _ in log.calls()}
        finally:
            log.close()
        table = json.loads(run_cli(["list", "--json"])[1])
        self.assertEqual(exports, {e["export"] for e in table})

    def test_the_example_book_with_the_real_library(self):
        status, out, err = run_cli(["book", EXAMPLE], library=path_from_env("ZELT_REAL_LIBRARY"))
        self.assertIn(status, (0, 1), err)
        for r in rows(out):
            with self.subTest(r["id"]):
                if r["status"] == "":
                    self.assertIn("is not available in this build of libzelt", r["message"])
                else:
                    self.assertEqual((r["status"], r["message"]), ("0", "success"))
                    self.assertNotEqual(r["price"] + r["value"] + r["delta"], "")

    def test_bad_rows_are_reported_by_line_and_the_others_priced(self):
        self.book("years,rate\n1,0.05\n2,oops\n", "bad_curve.csv")
        path = self.book(
            "command,spot,strike,rate,maturity,volatility,call,curve,swap-start,swap-maturity,fixed-rate,principal,frequency\n"
            "black-scholes,100,100,0.05,1,0.2,1,,,,,,\n"
            "black-scholez,100,100,0.05,1,0.2,1,,,,,,\n"
            "black-scholes,abc,100,0.05,1,0.2,1,,,,,,\n"
            "black-scholes,100,,0.05,1,0.2,1,,,,,,\n"
            "black-scholes,100,100,0.05,1,0.2,maybe,,,,,,\n"
            "black-scholes,100,100,0.05,1,0.2,1,curve.csv,,,,,\n"
            "swap,,,,,,,missing.csv,0,5,0.04,100,2\n"
            "swap,,,,,,,bad_curve.csv,0,5,0.04,100,2\n"
            "\"black-scholes\",100,100,0.05,1,0.2,0,,,,,,\n")
        log = StubLog()
        try:
            status, out, err = run_cli(["book", path], env=log.env)
            self.assertEqual(len(log.calls()), 2)
        finally:
            log.close()
        self.assertEqual(status, 2)
        got = rows(out)
        self.assertEqual([r["line"] for r in got], [str(n) for n in range(2, 11)])
        self.assertEqual([r["status"] for r in got], ["0", "", "", "", "", "", "", "", "0"])
        expected = {
            3: "unknown command 'black-scholez'",
            4: "column 2 (spot): 'abc' is not a number",
            5: "missing required column strike",
            6: "column 7 (call): 'maybe' is not one of 1, 0",
            7: "column 8 (curve) does not apply to black-scholes",
            8: "missing.csv",
            9: "bad_curve.csv:3: field 2 (zero rate) 'oops' is not a number",
        }
        for line, fragment in expected.items():
            self.assertIn(f"{path}:{line}: ", err)
            self.assertIn(fragment, got[line - 2]["message"])
        self.assertEqual(len(err.splitlines()), len(expected))

    def test_a_failure_status_gives_exit_status_1_and_its_row(self):
        path = self.book("command,spot,strike,rate,maturity,volatility,call,choice-time\n"
                         "chooser,100,100,0.05,1,0.2,,0.5\nblack-scholes,100,100,0.05,1,0.2,0,\n")
        log = StubLog(status=-9)
        try:
            status, out, err = run_cli(["book", path, "--json"], env=log.env)
        finally:
            log.close()
        self.assertEqual(status, 1)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([(r["line"], r["status"]) for r in lines], [(2, -9), (3, -9)])
        self.assertEqual(lines[0]["message"], "an argument is outside the domain this function prices")
        self.assertIn(f"{path}:2: chooser: status -9", err)

    def test_results_keep_the_input_order_whatever_the_threads(self):
        lines = ["command,spot,strike,rate,maturity,volatility,call,dividends"]
        for i in range(1500):
            lines.append(f"black-scholes,{80 + i * 0.03!r},100,0.05,1,0.2,{i % 2},{'divs.csv' if i % 3 else ''}")
        self.book("0.5,1.0\n", "divs.csv")
        path = self.book("\n".join(lines) + "\n")
        library = path_from_env("ZELT_REAL_LIBRARY")
        one = run_cli(["book", path, "--jobs", "1"], library=library)
        many = run_cli(["book", path, "--jobs", "8"], library=library)
        self.assertEqual(one[0], 0, one[2])
        self.assertEqual(many, one)
        got = rows(one[1])
        self.assertEqual(len(got), 1500)
        single = json.loads(run_cli(["black-scholes", "--spot", repr(80 + 1499 * 0.03), "--strike", "100",
                                     "--rate", "0.05", "--maturity", "1", "--volatility", "0.2", "--call",
                                     "--dividends", os.path.join(self.dir.name, "divs.csv"), "--json"],
                                    library=library)[1])
        self.assertEqual(float(got[-1]["price"]), single["price"])

    def test_tables_are_relative_to_the_book_and_output_can_go_to_a_file(self):
        os.makedirs(os.path.join(self.dir.name, "sub"))
        self.book("1,0.04\n5,0.05\n", "sub/curve.csv")
        path = self.book("command,bond-maturity,coupon-rate,principal,frequency,curve,dirty\n"
                         "bond-price,5,0.05,100,2,curve.csv,1\n", "sub/book.csv")
        log = StubLog()
        result = os.path.join(self.dir.name, "out.csv")
        try:
            status, out, err = run_cli(["book", path, "-o", result], env=log.env, cwd="/")
            self.assertEqual((status, out), (0, ""), err)
            self.assertEqual(log.calls()[0][0], "ZQ_BondPrice2")
            self.assertEqual(log.calls()[0][1][5], (2, 2, [(1.0, 0.04), (5.0, 0.05)]))
        finally:
            log.close()
        with open(result) as f:
            self.assertEqual(rows(f.read())[0]["price"], "7.25")

    def test_an_unreadable_or_headless_book(self):
        status, _, err = run_cli(["book", os.path.join(self.dir.name, "none.csv")])
        self.assertEqual(status, 2)
        self.assertIn("cannot read book", err)
        status, _, err = run_cli(["book", self.book("spot,strike\n1,2\n")])
        self.assertEqual(status, 2)
        self.assertIn(":1: the header has no command column", err)

    def run_on_terminal(self, path, delay_ms):
        """Standard error of zelt book on a pseudo-terminal."""
        log = StubLog()
        env = dict(log.env, ZELT_STUB_DELAY_MS=str(delay_ms))
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([path_from_env("ZELT_CLI"), "book", path, "--jobs", "1"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            self.assertEqual(p.wait(timeout=60), 0)
            return seen.decode()
        finally:
            os.close(master)
            log.close()

    def test_the_progress_bar_shows_on_a_terminal_after_a_second(self):
        path = self.book("command,spot,strike,rate,maturity,volatility,choice-time\n" +
                         "chooser,100,100,0.05,1,0.2,0.5\n" * 30)
        start = time.monotonic()
        seen = self.run_on_terminal(path, 50)
        self.assertGreater(time.monotonic() - start, 1.4)
        self.assertRegex(seen, r"\] [1-9][0-9]* instruments")
        self.assertNotIn("instruments", self.run_on_terminal(path, 0))
        log = StubLog()
        try:
            env = dict(log.env, ZELT_STUB_DELAY_MS="50")
            _, _, err = run_cli(["book", path, "--jobs", "1"], env=env)
            self.assertEqual(err, "")  # not a terminal: no bar
        finally:
            log.close()


if __name__ == "__main__":
    unittest.main()
