"""How the book reads records (RFC 4180 as spreadsheets read it) and writes its text fields:
a quote is literal inside a field (an error with --strict), a record that cannot be read is
one error for its first line and the reading goes on at the next line, fields are bounded in
bytes, and every text field of the output, the status message included, is quoted when it
must be, so that every output row has the header's field count."""

import csv
import io
import os
import tempfile
import unittest

from zelt_test_support import run_cli

HEADER = "id,command,spot,strike,maturity,volatility,rate,call\n"
ROW = "{id},black-scholes,100,100,1,0.2,0.05,1\n"
LONG = "a" * (1 << 20 | 1)  # one byte past the field bound


def book(*ids):
    return HEADER + "".join(i if i.endswith("\n") else ROW.format(id=i) for i in ids)


class BookReader(unittest.TestCase):
    def run_book(self, text, *options):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "book.csv")
            with open(path, "w", newline="") as f:
                f.write(text)
            status, out, err = run_cli(["book", path, "--today", "2027-03-31", *options])
        records = list(csv.reader(io.StringIO(out)))
        self.assertTrue(records, err)
        for r in records:
            self.assertEqual(len(r), len(records[0]), f"field count of {r}")
        return status, [dict(zip(records[0], r)) for r in records[1:]], err

    def test_records_each_give_one_row_in_order(self):
        # (case, book, option, {line: id or error text}); a row not named is priced.
        cases = [
            ("quote inside a field is text", book("a", '12" pipe', "c"), None,
             {2: "a", 3: '12" pipe', 4: "c"}),
            ("quote inside a field, --strict", book("a", '12" pipe', "c"), "--strict",
             {3: "column 1: a quote inside an unquoted field (--strict)"}),
            ("quoted field never closed", book("a", '"x', "c", "d"), None,
             {3: "a quoted field is not closed", 4: "c", 5: "d"}),
            ("quoted field over lines", book("a", '"x\ny",black-scholes,100,100,1,0.2,0.05,1\n', "c"),
             None, {2: "a", 3: "x\ny", 5: "c"}),
            ("field past the bound", book("a", LONG, "c"), None,
             {3: "a field longer than 1 MiB", 4: "c"}),
            ("quoted field past the bound, over lines",
             book("a", '"' + "x\n" * (1 << 19 | 1) + '",black-scholes,100,100,1,0.2,0.05,1\n', "c"), None,
             {3: "a quoted field longer than 1 MiB (is its closing quote missing?)"}),
        ]
        for name, text, option, want in cases:
            with self.subTest(case=name):
                status, rows, err = self.run_book(text, *([option] if option else []))
                lines = [int(r["line"]) for r in rows]
                self.assertEqual(lines, sorted(lines))
                by_line = {int(r["line"]): r for r in rows}
                for line, expected in want.items():
                    r = by_line[line]
                    if r["status"] == "0":
                        self.assertEqual(r["id"], expected)
                    else:
                        self.assertIn(expected, r["message"], r)
                        self.assertIn(f":{line}: {expected}", err)
                self.assertEqual(status, 0 if all(r["status"] == "0" for r in rows) else 2, err)

    def test_records_after_a_long_quoted_field_are_all_read(self):
        # The quoted field runs past the bound; every line after its first is a record again.
        lines = 1 << 15
        text = book("a", '"open') + "".join(ROW.format(id=f"r{k}") for k in range(lines))
        status, rows, _ = self.run_book(text)
        self.assertEqual(len(rows), lines + 2)
        self.assertEqual([r["id"] for r in rows[2:]], [f"r{k}" for k in range(lines)])

    def test_failure_status_text_is_one_quoted_field(self):
        # frequency 0 gives status -2, whose message holds a comma.
        text = ("id,command,principal,frequency,curve,swap-start,swap-maturity,fixed-rate\n"
                "a,swap,1000000,0,1:0.05,0,5,0.04\nb,swap,1000000,4,1:0.05,0,5,0.04\n")
        status, rows, err = self.run_book(text, "--no-checks")
        self.assertEqual(status, 1, err)
        self.assertEqual(rows[0]["status"], "-2")
        self.assertIn(", or the swap schedule cannot be built", rows[0]["message"])
        self.assertEqual((rows[1]["id"], rows[1]["status"]), ("b", "0"))

    def test_a_display_row_obeys_the_display_limit(self):
        text = ("command,spot,strike,maturity,volatility,rate,call,american,steps\n"
                "equity-tree-display,100,100,1,0.2,0.05,1,1,10000\n")
        status, rows, err = self.run_book(text)
        self.assertEqual(status, 2, err)
        self.assertIn("above the limit of 50 MB", rows[0]["message"])

    def test_repeated_column_is_named_in_a_long_header(self):
        names = [f"c{k}" for k in range(100000)] + ["command", "c500"]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "book.csv")
            with open(path, "w") as f:
                f.write(",".join(names) + "\n")
            status, out, err = run_cli(["book", path])
        self.assertEqual(status, 2)
        self.assertIn("column 100002 (c500) repeats column 501", err)


class SubcommandHelp(unittest.TestCase):
    def test_every_subcommand_answers_help(self):
        status, out, err = run_cli(["--help"])
        self.assertEqual(status, 0, err)
        section = out.split("SUBCOMMANDS:")[-1]
        commands = [line.split()[0] for line in section.splitlines() if line.startswith("  ") and not line.split()[0].startswith("-")]
        self.assertIn("book", commands)
        for c in commands:
            with self.subTest(command=c):
                status, out, err = run_cli([c, "--help"])
                self.assertEqual(status, 0, err)
                self.assertIn("Usage:", out)
                self.assertIn("--help", out)


if __name__ == "__main__":
    unittest.main()
