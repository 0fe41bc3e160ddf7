"""The table of cell words (cell_words.tsv) read through the command line: each case as a book
cell (one book for the whole table) and, for the kinds an option takes as text, as an option.
A case's text must give the same price as its expected value's canonical text, or the
expected message after the face's "WHAT: " prefix."""

import csv
import io
import json
import os
import shutil
import tempfile
import unittest

from zelt_test_support import DATA, HERE, run_cli

TODAY = "2027-03-31"

# For each kind: the command, the base row, and the column (option) that takes the case's text.
BS = {"command": "black-scholes", "spot": "100", "strike": "100", "maturity": "1",
      "volatility": "0.2", "rate": "0.05", "call": "1"}
KINDS = {
    "number": (BS, "strike"),
    "years": (BS, "maturity"),
    "integer": ({"command": "equity-tree", "spot": "100", "strike": "100", "maturity": "1",
                 "volatility": "0.2", "rate": "0.05", "call": "0", "american": "1",
                 "steps": "50"}, "steps"),
    "flag": (BS, "call"),
    "choice": ({"command": "barrier", "spot": "100", "strike": "100", "maturity": "1",
                "volatility": "0.25", "rate": "0.05", "call": "1", "barrier": "90",
                "barrier-type": "down-out"}, "barrier-type"),
    "date": (BS, "today"),
    "table": ({"command": "swap", "principal": "1000000", "frequency": "4", "curve": "1:0.05",
               "swap-start": "0", "swap-maturity": "5", "fixed-rate": "0.04"}, "curve"),
}
OPTION_KINDS = ("number", "years", "integer", "choice", "date", "table")


def cases():
    with open(os.path.join(HERE, "cell_words.tsv"), newline="") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                kind, text, expected = line.split("\t")
                yield n, kind, text, expected


def is_message(expected):
    return expected.startswith("'") or " " in expected


def book_text(rows, header):
    out = io.StringIO()
    w = csv.DictWriter(out, fieldnames=header, lineterminator="\n")
    w.writeheader()
    for r in rows:
        w.writerow(r)
    return out.getvalue()


class CellWords(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        shutil.copy(os.path.join(DATA, "curve.csv"), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_book(self, header, rows):
        path = os.path.join(self.dir, "book.csv")
        with open(path, "w", newline="") as f:
            f.write(book_text(rows, header))
        status, out, err = run_cli(["book", path, "--today", TODAY])
        return {int(r["line"]): r for r in csv.DictReader(io.StringIO(out))}, err

    def test_every_word_as_a_book_cell(self):
        header = ["id"] + sorted({c for base, _ in KINDS.values() for c in base} | {"today"})
        rows, checks = [], []
        for n, kind, text, expected in cases():
            if kind == "alias":
                continue
            base, column = KINDS[kind]
            rows.append(dict(base, id=f"case {n}", **{column: text}))
            line = len(rows) + 1
            if is_message(expected):
                checks.append((n, kind, text, expected, line, None))
            else:
                rows.append(dict(base, id=f"want {n}", **{column: expected}))
                checks.append((n, kind, text, expected, line, line + 1))
        got, err = self.run_book(header, rows)
        self.assertEqual(len(got), len(rows), err)
        for n, kind, text, expected, line, want in checks:
            row = got[line]
            with self.subTest(line=n, kind=kind, text=text):
                if want is None:
                    self.assertEqual(row["status"], "", row)
                    self.assertTrue(row["message"].endswith(f"): {expected}") or
                                    row["message"].endswith(f": {expected}"),
                                    f"{row['message']!r} does not end in {expected!r}")
                else:
                    self.assertEqual(row["status"], "0", row)
                    for k in ("price", "today"):
                        self.assertEqual(row[k], got[want][k], f"{k}: {row} against {got[want]}")

    def test_every_word_as_an_option(self):
        for n, kind, text, expected in cases():
            if kind not in OPTION_KINDS:
                continue
            base, column = KINDS[kind]
            with self.subTest(line=n, kind=kind, text=text):
                def price(value):
                    args = [base["command"], "--json"]
                    row = dict(base, **{column: value})
                    row.setdefault("today", TODAY)
                    for k, v in row.items():
                        if k == "command":
                            continue
                        if k in ("call", "american"):
                            args.append({"call": "--call", "american": "--american"}[k] if v == "1"
                                        else {"call": "--put", "american": "--european"}[k])
                        else:
                            args += [f"--{k}", v]
                    return run_cli(args, cwd=self.dir)
                status, out, err = price(text)
                if is_message(expected):
                    self.assertEqual(status, 2, out)
                    self.assertIn(f"--{column}: {expected}", err)
                else:
                    self.assertEqual(status, 0, err)
                    want = price(expected)
                    self.assertEqual(want[0], 0, want[2])
                    a, b = json.loads(out), json.loads(want[1])
                    if kind == "years" and "-" in text:
                        # The output says how a date was read: "--maturity 2028-03-31: 366
                        # days from 2027-03-31 over 365, 1.0027397260273974 years".
                        self.assertIn(f"--{column} {text}: ", a.pop("notes")[0])
                        self.assertIn(f" over 365, {expected} years", out)
                    self.assertEqual(a, b)

    def test_every_header_word(self):
        for n, kind, text, expected in cases():
            if kind != "alias":
                continue
            with self.subTest(line=n, word=text):
                canonical = {"strike": "strike", "dividend_yield": "dividend-yield",
                             "is_call": "call", "zero_curve": "curve"}.get(expected)
                if expected.startswith("unknown column"):
                    base = dict(BS, **{text: "1"})
                    got, err = self.run_book(list(base), [base])
                    self.assertIn(f"ignoring unknown column {text}", err)
                    self.assertEqual(got[2]["status"], "0", got)
                    continue
                base = dict(KINDS["table"][0]) if canonical == "curve" else dict(BS, **{"dividend-yield": "0.02"})
                value = base.pop(canonical)
                alias_row = dict(base, **{text: value})
                plain, _ = self.run_book(list(base) + [canonical], [dict(base, **{canonical: value})])
                aliased, err = self.run_book(list(alias_row), [alias_row])
                self.assertEqual(aliased[2]["status"], "0", (aliased, err))
                self.assertEqual(aliased[2]["price"], plain[2]["price"])


if __name__ == "__main__":
    unittest.main()
