"""zelt book on what spreadsheets and pipes give it: standard input to standard output, a
byte-order mark, CRLF and quoted fields, unknown columns, NUL bytes, text a spreadsheet would
run as a formula, the valuation date (option and column), and a display row within the book."""

import csv
import io
import json
import os
import subprocess
import tempfile
import unittest

from zelt_test_support import CURVE_FILE, path_from_env, run_cli

HEAD = "id,command,spot,strike,rate,maturity,volatility,call\n"
ROW = "a,black-scholes,100,100,0.05,1,0.2,1\n"
SWAP_HEAD = "id,command,swap-start,swap-maturity,fixed-rate,principal,frequency,curve\n"
SWAP_ROW = f"s,swap,0,5,0.04,1000000,4,{CURVE_FILE}\n"


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def book_stdin(data, *options):
    """(exit status, stdout, stderr) of `zelt book -` reading data (bytes)."""
    p = subprocess.run([path_from_env("ZELT_CLI"), "book", "-"] + list(options), input=data,
                       capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class BookInputTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def test_standard_input_to_standard_output_as_a_file_gives(self):
        text = HEAD + ROW + ROW.replace("a,", "b,").replace(",1\n", ",0\n")
        path = os.path.join(self.dir.name, "book.csv")
        with open(path, "w") as f:
            f.write(text)
        from_file = run_cli(["book", path, "-o", "-"])
        self.assertEqual(book_stdin(text.encode()), from_file)
        self.assertEqual([r["id"] for r in rows(from_file[1])], ["a", "b"])

    def test_byte_order_mark_crlf_and_quoted_fields_read_as_spreadsheets_write_them(self):
        plain = book_stdin((HEAD + ROW).encode())
        self.assertEqual(plain[0], 0, plain[2])
        variants = {
            "byte-order mark": b"\xef\xbb\xbf" + (HEAD + ROW).encode(),
            "CRLF": (HEAD + ROW).replace("\n", "\r\n").encode(),
            "quoted fields": b'"id","command","spot",strike,rate,maturity,volatility,call\r\n'
                             b'"a","black-scholes","100",100,0.05,1,0.2,1\r\n',
            "no line end at the end": (HEAD + ROW).rstrip("\n").encode(),
            "blank lines": (HEAD + "\n" + ROW + "\n\n").encode(),
        }
        for name, data in variants.items():
            with self.subTest(name):
                status, out, err = book_stdin(data)
                self.assertEqual(status, 0, err)
                got, want = rows(out)[0], rows(plain[1])[0]
                if name == "blank lines":
                    want["line"] = "3"
                self.assertEqual(got, want)

    def test_a_quoted_id_keeps_its_comma_quote_and_line_break(self):
        data = (HEAD + '"x, ""y""\nz",black-scholes,100,100,0.05,1,0.2,1\n' + ROW).encode()
        status, out, err = book_stdin(data)
        self.assertEqual(status, 0, err)
        got = rows(out)
        self.assertEqual([r["id"] for r in got], ['x, "y"\nz', "a"])
        self.assertEqual([r["line"] for r in got], ["2", "4"])  # the quoted line break counts

    def test_unknown_columns_are_ignored_with_one_warning_or_refused_with_strict(self):
        data = ("notes," + HEAD.replace("\n", ",owner\n") + ("hello," + ROW.replace("\n", ",me\n")) * 3).encode()
        status, out, err = book_stdin(data)
        self.assertEqual(status, 0, err)
        self.assertEqual(err.count("ignoring unknown columns notes, owner"), 1, err)
        self.assertEqual([r["status"] for r in rows(out)], ["0"] * 3)
        status, out, err = book_stdin(data, "--strict")
        self.assertEqual((status, out), (2, ""))
        self.assertIn("unknown columns (--strict): notes, owner", err)

    def test_a_nul_byte_is_an_error_for_its_row_naming_the_column(self):
        data = (HEAD + ROW).encode() + b"b,black-scholes,10\x000,100,0.05,1,0.2,1\n" + ROW.encode()
        status, out, err = book_stdin(data)
        self.assertEqual(status, 2)
        got = rows(out)
        self.assertEqual([r["status"] for r in got], ["0", "", "0"])
        self.assertIn("column 3: a NUL byte", got[1]["message"])
        self.assertIn("(standard input):3: column 3: a NUL byte", err)
        self.assertNotIn("\0", out)

    def test_text_a_spreadsheet_would_run_is_written_as_text_and_numbers_stay_numbers(self):
        ids = ["=cmd|' /C calc'!A0", "+1+2", "-2+3", "@SUM(A1)", "\rx", "-5", "+1.5e3", "plain"]
        body = "".join(f'"{i}",black-scholes,100,100,0.05,1,0.2,1\n' for i in ids)
        status, out, err = book_stdin((HEAD + body).encode())
        self.assertEqual(status, 0, err)
        got = [r["id"] for r in rows(out)]
        self.assertEqual(got, ["'=cmd|' /C calc'!A0", "'+1+2", "'-2+3", "'@SUM(A1)", "'\rx", "-5", "+1.5e3", "plain"])
        # Negative results stay numbers.
        status, out, err = book_stdin((HEAD + ROW.replace(",1\n", ",0\n")).encode())
        self.assertTrue(rows(out)[0]["delta"].startswith("-"), out)
        self.assertNotIn("'-", out)

    def test_today_option_and_column_set_the_date_and_every_output_names_it(self):
        data = (SWAP_HEAD.replace("\n", ",today\n") + SWAP_ROW.replace("\n", ",\n") +
                SWAP_ROW.replace("s,", "t,").replace("\n", ",2028-02-29\n")).encode()
        status, out, err = book_stdin(data, "--today", "2027-03-31")
        self.assertEqual(status, 0, err)
        got = rows(out)
        self.assertEqual([r["today"] for r in got], ["2027-03-31", "2028-02-29"])
        # Each row prices as the subcommand does on its date.
        for r in got:
            single = json.loads(run_cli(["swap", "--swap-start", "0", "--swap-maturity", "5", "--fixed-rate", "0.04",
                                         "--principal", "1000000", "--frequency", "4", "--curve", CURVE_FILE,
                                         "--today", r["today"], "--json"])[1])
            self.assertEqual(float(r["value"]), single["value"])
        self.assertNotEqual(got[0]["value"], got[1]["value"])
        status, out, err = book_stdin(data, "--today", "2027-03-31", "--json")
        self.assertEqual([json.loads(line)["today"] for line in out.splitlines()], ["2027-03-31", "2028-02-29"])
        bad = (SWAP_HEAD.replace("\n", ",today\n") + SWAP_ROW.replace("\n", ",2027-02-29\n")).encode()
        status, out, err = book_stdin(bad)
        self.assertEqual(status, 2)
        self.assertIn("column 9 (today): '2027-02-29' is not a date YYYY-MM-DD", rows(out)[0]["message"])

    def test_checks_refuse_a_row_by_line_and_no_checks_passes_it(self):
        data = (HEAD + ROW + ROW.replace("0.2,1\n", "-0.2,1\n")).encode()
        status, out, err = book_stdin(data)
        self.assertEqual(status, 1)
        got = rows(out)
        self.assertEqual(got[0]["status"], "0")
        self.assertIn("refused: volatility must be above 0", got[1]["message"])
        self.assertIn("(standard input):3: black-scholes: ", err)
        status, out, err = book_stdin(data, "--no-checks")
        self.assertEqual(status, 0, err)
        self.assertEqual([r["status"] for r in rows(out)], ["0", "0"])

    def test_a_display_row_prices_as_its_subcommand(self):
        data = ("command,spot,strike,rate,maturity,volatility,put,american,steps\n"
                "equity-tree-display,100,100,0.05,1,0.2,1,1,8\n").encode()
        status, out, err = book_stdin(data)
        self.assertEqual(status, 0, err)
        single = json.loads(run_cli(["equity-tree-display", "--spot", "100", "--strike", "100", "--rate", "0.05",
                                     "--maturity", "1", "--volatility", "0.2", "--put", "--american", "--steps", "8",
                                     "--json"])[1])
        self.assertEqual(float(rows(out)[0]["price"]), single["price"])


if __name__ == "__main__":
    unittest.main()
