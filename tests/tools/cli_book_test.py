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

from zelt_test_support import SOURCE, cli_table, path_from_env, run_cli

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

    def test_the_example_book_covers_every_function_and_every_row_prices(self):
        status, out, err = run_cli(["book", EXAMPLE, "--today", "2027-03-31"])
        self.assertEqual(status, 0, err)
        got = rows(out)
        with open(EXAMPLE) as f:
            given = list(csv.DictReader(f))
        self.assertEqual([r["id"] for r in got], [r["id"] for r in given])
        self.assertEqual([int(r["line"]) for r in got], list(range(2, len(given) + 2)))
        for r in got:
            with self.subTest(r["id"]):
                self.assertEqual((r["status"], r["message"], r["today"]), ("0", "success", "2027-03-31"))
                self.assertNotEqual(r["price"] + r["value"] + r["delta"], "")
        commands = {r["command"] for r in given} | {"bond-price2"}  # bond-price with dirty set
        self.assertEqual(commands, {e["command"] for e in cli_table()})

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
        status, out, err = run_cli(["book", path])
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
        path = self.book("command,spot,strike,rate,maturity,volatility,call,steps\n"
                         "equity-tree,100,100,0.05,1,0.2,1,0\nblack-scholes,100,100,0.05,1,0.2,0,\n")
        status, out, err = run_cli(["book", path, "--json"])
        self.assertEqual(status, 1)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([(r["line"], r["status"]) for r in lines], [(2, -9), (3, 0)])
        self.assertEqual(lines[0]["message"], "an argument is outside the domain this function prices")
        self.assertIn(f"{path}:2: equity-tree: status -9", err)

    def test_results_keep_the_input_order_whatever_the_threads(self):
        lines = ["command,spot,strike,rate,maturity,volatility,call,dividends"]
        for i in range(1500):
            lines.append(f"black-scholes,{80 + i * 0.03!r},100,0.05,1,0.2,{i % 2},{'divs.csv' if i % 3 else ''}")
        self.book("0.5,1.0\n", "divs.csv")
        path = self.book("\n".join(lines) + "\n")
        one = run_cli(["book", path, "--jobs", "1"])
        many = run_cli(["book", path, "--jobs", "8", "--batch-rows", "100"])
        self.assertEqual(one[0], 0, one[2])
        self.assertEqual(many, one)
        got = rows(one[1])
        self.assertEqual(len(got), 1500)
        single = json.loads(run_cli(["black-scholes", "--spot", repr(80 + 1499 * 0.03), "--strike", "100",
                                     "--rate", "0.05", "--maturity", "1", "--volatility", "0.2", "--call",
                                     "--dividends", os.path.join(self.dir.name, "divs.csv"), "--json"])[1])
        self.assertEqual(float(got[-1]["price"]), single["price"])

    def test_tables_are_relative_to_the_book_and_output_can_go_to_a_file(self):
        os.makedirs(os.path.join(self.dir.name, "sub"))
        curve = self.book("1,0.04\n5,0.05\n", "sub/curve.csv")
        path = self.book("command,bond-maturity,coupon-rate,principal,frequency,curve,dirty\n"
                         "bond-price,5,0.05,100,2,curve.csv,1\n", "sub/book.csv")
        result = os.path.join(self.dir.name, "out.csv")
        status, out, err = run_cli(["book", path, "-o", result, "--today", "2027-03-31"], cwd="/")
        self.assertEqual((status, out), (0, ""), err)
        single = json.loads(run_cli(["bond-price2", "--dirty", "--bond-maturity", "5", "--coupon-rate", "0.05",
                                     "--principal", "100", "--frequency", "2", "--curve", curve,
                                     "--today", "2027-03-31", "--json"])[1])
        with open(result) as f:
            self.assertEqual(float(rows(f.read())[0]["price"]), single["price"])

    def test_an_unreadable_or_headless_book(self):
        status, _, err = run_cli(["book", os.path.join(self.dir.name, "none.csv")])
        self.assertEqual(status, 2)
        self.assertIn("cannot read book", err)
        status, _, err = run_cli(["book", self.book("spot,strike\n1,2\n")])
        self.assertEqual(status, 2)
        self.assertIn(":1: the header has no command column", err)

    def test_a_full_disk_is_an_error_and_a_file_or_a_slow_non_blocking_pipe_gets_every_byte(self):
        lines = ["command,spot,strike,rate,maturity,volatility,call"]
        lines += [f"black-scholes,{80 + i * 0.01!r},100,0.05,1,0.2,{i % 2}" for i in range(20000)]
        path = self.book("\n".join(lines) + "\n")
        for args in (["-o", "/dev/full"], []):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                p = subprocess.run([path_from_env("ZELT_CLI"), "book", path] + args, stdout=full,
                                   stderr=subprocess.PIPE, text=True, timeout=120)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn("cannot write the results", p.stderr)
        # Over a longer earlier file, which must be emptied first.
        result = os.path.join(self.dir.name, "out.csv")
        with open(result, "wb") as f:
            f.write(b"stale\n" * 1000000)
        self.assertEqual(run_cli(["book", path, "-o", result])[0], 0)
        with open(result, "rb") as f:
            expected = f.read()
        self.assertNotIn(b"stale", expected)
        # A reader that sets its end of the pipe non-blocking and drains it slowly: the writes
        # come back short or refused, and none of the 3 MB may be lost.
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        p = subprocess.Popen([path_from_env("ZELT_CLI"), "book", path], stdout=write_end,
                             stderr=subprocess.PIPE)
        os.close(write_end)
        got = b""
        while chunk := os.read(read_end, 5000):
            got += chunk
            time.sleep(0.0005)
        os.close(read_end)
        self.assertEqual(p.wait(timeout=120), 0, p.stderr.read())
        self.assertEqual(len(got), len(expected))
        self.assertEqual(got, expected)

    def test_an_output_that_is_the_book_itself_is_refused_and_the_book_kept(self):
        text = "command,spot,strike,rate,maturity,volatility,call\nblack-scholes,100,100,0.05,1,0.2,1\n"
        path = self.book(text)
        link = os.path.join(self.dir.name, "same.csv")
        os.link(path, link)
        for output in (path, link):
            with self.subTest(output=output):
                status, out, err = run_cli(["book", path, "-o", output])
                self.assertEqual((status, out), (2, ""))
                self.assertIn("is the book itself", err)
                with open(path) as f:
                    self.assertEqual(f.read(), text)

    def run_on_terminal(self, path):
        """Standard error of zelt book on a pseudo-terminal."""
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([path_from_env("ZELT_CLI"), "book", path, "--jobs", "1"],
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
            self.assertEqual(p.wait(timeout=120), 0)
            return seen.decode()
        finally:
            os.close(master)

    def test_the_progress_bar_shows_on_a_terminal_after_a_second(self):
        head = "command,spot,strike,rate,maturity,volatility,put,american,steps\n"
        slow = self.book(head + "equity-tree,100,100,0.05,1,0.2,1,1,40000\n" * 6, "slow.csv")
        start = time.monotonic()
        seen = self.run_on_terminal(slow)
        if time.monotonic() - start < 1.5:
            self.skipTest("the book priced too fast to show the bar")
        self.assertRegex(seen, r"\] [1-9][0-9]* instruments")
        fast = self.book(head + "equity-tree,100,100,0.05,1,0.2,1,1,10\n" * 6, "fast.csv")
        self.assertNotIn("instruments", self.run_on_terminal(fast))
        _, _, err = run_cli(["book", slow, "--jobs", "1"])
        self.assertEqual(err, "")  # not a terminal: no bar


if __name__ == "__main__":
    unittest.main()
