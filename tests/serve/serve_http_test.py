"""zelt-serve over real HTTP on 127.0.0.1: every function's answer against the engine's, bit for
bit; the valuation date; the errors, each naming its argument; books streamed back; the
token; and malformed, huge, slow and flooding clients answered while the service goes on."""
import csv
import datetime
import io
import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from engine_reference import Engine
from serve_support import OPENER, SERVE, Service

CURVE = [[0.5, 0.031], [1, 0.034], [3, 0.041], [5, 0.045], [10, 0.048]]
TODAY = "2026-06-30"


def post(url, body, headers=None, timeout=30):
    """(HTTP status, decoded body) of a POST; body: bytes, str or a JSON value."""
    if not isinstance(body, (bytes, str)):
        body = json.dumps(body)
    if isinstance(body, str):
        body = body.encode()
    req = urllib.request.Request(url, data=body, headers=headers or {}, method="POST")
    try:
        with OPENER.open(req, timeout=timeout) as r:
            return r.status, r.read().decode(), dict(r.headers)
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(), dict(e.headers)


def get(url, headers=None):
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with OPENER.open(req, timeout=30) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def example_row(function):
    """The catalog's example value of every argument; a zero curve where one is taken."""
    args = {a["name"]: a["example"] for a in function["arguments"]}
    tables = {t["name"]: CURVE for t in function["tables"] if t["name"] == "zero_curve"}
    return args, tables


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = Engine()
        cls.service = Service("--io-timeout", "1", "--max-steps", "2000")
        cls.url = cls.service.url

    @classmethod
    def tearDownClass(cls):
        # SIGTERM stops the service cleanly (under AddressSanitizer: without leaks).
        code = cls.service.stop()
        if code != 0:
            raise AssertionError("zelt-serve exited with %d: %s" % (code, cls.service.process.stderr.read()[-2000:]))

    def test_every_function_answers_as_the_engine_bit_for_bit(self):
        day = int(TODAY.replace("-", ""))
        for f in self.engine.catalog["functions"]:
            if f["display"]:
                continue
            with self.subTest(function=f["name"]):
                args, tables = example_row(f)
                code, text, _ = post(self.url + "/price/" + f["name"], dict(args, **tables, today=TODAY))
                answer = json.loads(text)
                status, expected = self.engine.price(f["name"], args, tables, day)
                self.assertEqual((code, answer["status"], answer["today"]), (200 if status == 0 else 422, status, TODAY), text)
                for name, value in expected.items():
                    self.assertEqual(answer["results"][name], value,
                                     "%s %s: service %r, engine %r" % (f["name"], name, answer["results"][name], value))

    def test_the_valuation_date_is_today_unless_given(self):
        # A curve priced without a date is priced as of the machine's local date, and says so.
        f = self.engine.functions["bond_price"]
        args, tables = example_row(f)
        before = datetime.date.today()
        code, text, _ = post(self.url + "/price/bond_price", dict(args, **tables))
        answer = json.loads(text)
        self.assertIn(answer["today"], {before.isoformat(), datetime.date.today().isoformat()})
        day = int(answer["today"].replace("-", ""))
        self.assertEqual(answer["results"]["price"], self.engine.price("bond_price", args, tables, day)[1]["price"])
        # Another date moves the price: the date given is the one used.
        code, text, _ = post(self.url + "/price/bond_price", dict(args, **tables, today="2031-01-15"))
        later = json.loads(text)
        self.assertEqual(later["today"], "2031-01-15")
        self.assertEqual(later["results"]["price"],
                         self.engine.price("bond_price", args, tables, 20310115)[1]["price"])

    def test_the_exact_mode_is_asked_for_and_said(self):
        # "exact": true prices as the engine's exact mode and the answer says so; by default the
        # answer is the library's own, with no mode field.
        for name in ("black_scholes", "compound", "black_cap"):
            f = self.engine.functions[name]
            args, tables = example_row(f)
            code, text, _ = post(self.url + "/price/" + name, dict(args, **tables, today="2027-03-31", exact=True))
            self.assertEqual(code, 200, text)
            answer = json.loads(text)
            self.assertEqual(answer["mode"], "exact", text)
            first = f["results"][0]["name"]
            exact = self.engine.price(name, args, tables, 20270331, exact=True)[1][first]
            self.assertEqual(answer["results"][first], exact, name)
            code, text, _ = post(self.url + "/price/" + name, dict(args, **tables, today="2027-03-31"))
            self.assertNotIn("mode", json.loads(text))
        code, text, _ = post(self.url + "/price/black_scholes", dict(example_row(self.engine.functions["black_scholes"])[0],
                                                                    exact="sometimes"))
        self.assertEqual(code, 400, text)
        self.assertIn("exact", text)

    def test_flags_choices_and_tables_in_their_several_spellings(self):
        base = {"spot": 100, "strike": 95, "rate": 0.05, "maturity": 1, "volatility": 0.25}
        put = json.loads(post(self.url + "/price/black_scholes", dict(base, is_call=0))[1])["results"]
        for spelling in ["put", False, "false", "0"]:
            with self.subTest(is_call=spelling):
                got = json.loads(post(self.url + "/price/black_scholes", dict(base, is_call=spelling))[1])
                self.assertEqual(got["results"], put)
        # The true and false words every face reads (the command line's and the book's too).
        call = json.loads(post(self.url + "/price/black_scholes", dict(base, is_call=1))[1])["results"]
        for spelling, expected in [("YES", call), ("on", call), ("x", call), ("No", put), ("off", put)]:
            with self.subTest(is_call=spelling):
                got = json.loads(post(self.url + "/price/black_scholes", dict(base, is_call=spelling))[1])
                self.assertEqual(got["results"], expected)
        curve = json.loads(post(self.url + "/price/bond_price", {"bond_maturity": 5, "coupon_rate": 0.05, "principal": 100,
                                                                  "frequency": 2, "zero_curve": CURVE, "today": TODAY})[1])
        pasted = "years\trate\n" + "\n".join("%r\t%r" % (x, y) for x, y in CURVE)
        for text in [pasted, ",".join("%r:%r" % (x, y) for x, y in CURVE)]:
            with self.subTest(zero_curve=text[:20]):
                got = json.loads(post(self.url + "/price/bond_price", {"bond_maturity": 5, "coupon_rate": 0.05, "principal": 100,
                                                                        "frequency": 2, "zero_curve": text, "today": TODAY})[1])
                self.assertEqual(got["results"], curve["results"])

    def test_errors_name_the_argument(self):
        bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
        curve = {"bond_maturity": 5, "coupon_rate": 0.05, "principal": 100, "frequency": 2, "zero_curve": CURVE}
        tree = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
        swap = {"swap_start": 0, "swap_maturity": 5, "fixed_rate": 0.05, "principal": 100, "zero_curve": CURVE}
        cases = [  # path, body, HTTP status, argument named, words in the message
            ("black_scholes", '{"spot": 100,', 400, None, "not JSON"),
            ("black_scholes", "[1, 2]", 400, None, "JSON object"),
            ("black_scholes", dict(bs, spto=1), 400, "spto", "takes no argument"),
            ("black_scholes", dict(bs, spot="abc"), 400, "spot", "must be a number"),
            ("black_scholes", {k: v for k, v in bs.items() if k != "volatility"}, 400, "volatility", "needs volatility"),
            ("black_scholes", dict(bs, volatility=-0.2), 400, "volatility", "above 0"),
            ("black_scholes", dict(bs, is_call="maybe"), 400, "is_call", "call, put"),
            ("black_scholes", dict(bs, today="2027-02-29"), 400, "today", "YYYY-MM-DD"),
            ("black_scholes", dict(bs, dividends=[[0.5]]), 400, "dividends", "pair"),
            ("bond_price", dict(curve, frequency=2.5), 400, "frequency", "whole number"),
            ("bond_price", dict(curve, zero_curve="1\t0.04\n2\tx"), 400, "zero_curve", "not a number"),
            ("bond_price", dict(curve, zero_curve="curve.csv"), 400, "zero_curve", "not as file names"),
            ("equity_tree", dict(tree, steps=2001), 400, "steps", "at most 2000"),
            ("barrier", dict(bs, barrier=120, barrier_type="sideways"), 400, "barrier_type", "up-in"),
            ("no_such_function", bs, 404, None, "no function"),
            ("swap", dict(swap, frequency=3), 422, None, "ZQ_Swap returned status -2"),
            # JSON read strictly: each names the field.
            ("black_scholes", '{"spot": 1e400, "strike": 100}', 400, "spot", "beyond the range of a double"),
            ("black_scholes", '{"spot": 100, "spot": 101}', 400, "spot", "given twice"),
            ("black_scholes", dict(bs, strike="0x10"), 400, "strike", "must be a number"),
            ("black_scholes", dict(bs, strike=" 100"), 400, "strike", "must be a number"),
            ("black_scholes", dict(bs, strike="1e400"), 400, "strike", "must be a number"),
            ("black_scholes", b'{"spot": "\xff\xfe"}', 400, "spot", "not UTF-8"),
            ("black_scholes", b'{"sp\xffot": 1}', 400, None, "not UTF-8"),
        ]
        for path, body, status, argument, words in cases:
            with self.subTest(path=path, body=str(body)[:60]):
                code, text, _ = post(self.url + "/price/" + path, body)
                answer = json.loads(text)
                self.assertEqual((code, answer.get("argument")), (status, argument), text)
                self.assertIn(words, answer["error"])

    def test_risk_and_implied_volatility(self):
        # Every function with a volatility: its price at the catalog's example, given back as
        # the market price, is matched by the implied volatility (repriced through /price).
        solves = [m for m in self.engine.catalog["measures"] if m["name"] == "implied_volatility"][0]["solves"]
        self.assertIn("black_scholes", solves)
        for f in self.engine.catalog["functions"]:
            solved = [solves[f["name"]]] if f["name"] in solves else []
            if f["display"] or not solved:
                continue
            with self.subTest(function=f["name"]):
                args, tables = example_row(f)
                row = dict(args, **tables, today=TODAY)
                target = json.loads(post(self.url + "/price/" + f["name"], row)[1])["results"][f["results"][0]["name"]]
                code, text, _ = post(self.url + "/implied_volatility/" + f["name"],
                                     dict({k: v for k, v in row.items() if k != solved[0]}, price=target))
                answer = json.loads(text)
                self.assertEqual((code, answer["solved"]), (200, solved[0]), text)
                again = json.loads(post(self.url + "/price/" + f["name"], dict(row, **{solved[0]: answer["results"]["volatility"]}))[1])
                got = again["results"][f["results"][0]["name"]]
                self.assertAlmostEqual(got, target, delta=1e-8 * max(1.0, abs(target)), msg="%s: %r reprices to %r" % (text, target, got))
        # The key-rate deltas of a swap telescope to its DV01; the price is the engine's.
        swap = {"swap_start": 0, "swap_maturity": 5, "fixed_rate": 0.05, "principal": 100, "frequency": 2, "zero_curve": CURVE, "today": TODAY}
        answer = json.loads(post(self.url + "/risk/swap", swap)[1])
        self.assertEqual(answer["results"]["price"], self.engine.price("swap", {k: v for k, v in swap.items() if k not in ("zero_curve", "today")},
                                                                       {"zero_curve": CURVE}, 20260630)[1]["value"])
        self.assertEqual([k[0] for k in answer["key_rate_deltas"]], [p[0] for p in CURVE])
        self.assertAlmostEqual(sum(k[1] for k in answer["key_rate_deltas"]), answer["results"]["dv01"], delta=1e-12)
        self.assertNotIn("delta", answer["results"])  # a swap has no spot
        bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "is_call": 1}
        cases = [  # path, body, HTTP status, argument named, words in the message
            ("implied_volatility/black_scholes", dict(bs, volatility=0.2, price=10), 400, "volatility", "solved for"),
            ("implied_volatility/black_scholes", bs, 400, "price", "needs price"),
            ("implied_volatility/black_scholes", dict(bs, price="ten"), 400, "price", "must be a number"),
            ("implied_volatility/black_scholes", dict(bs, price=500), 422, None, "above every price"),
            ("implied_volatility/bond_price", {"price": 100}, 400, None, "no volatility"),
            ("implied_volatility/equity_tree_display", dict(bs, price=10), 400, None, "no volatility"),
            ("risk/black_scholes", dict(bs, volatility=-1), 400, "volatility", "above 0"),
            ("risk/black_scholes", bs, 400, "volatility", "needs volatility"),
            ("risk/nothing", bs, 404, None, "no function"),
        ]
        for path, body, status, argument, words in cases:
            with self.subTest(path=path, body=str(body)[:60]):
                code, text, _ = post(self.url + "/" + path, body)
                answer = json.loads(text)
                self.assertEqual((code, answer.get("argument")), (status, argument), text)
                self.assertIn(words, answer["error"])

    def test_tree_pictures(self):
        for name in ["equity_tree_display", "tree_bond_display"]:
            with self.subTest(function=name):
                args, tables = example_row(self.engine.functions[name])
                code, text, _ = post(self.url + "/price/" + name, dict(args, **tables, today=TODAY))
                answer = json.loads(text)
                self.assertEqual(code, 200, text)
                self.assertTrue(answer["svg"].startswith("<svg"), answer["svg"][:80])
                self.assertIn("</svg>", answer["svg"])

    def test_books_stream_back_in_order(self):
        # The book dialect of every face (docs/tools.md): a command column, the result columns
        # of zelt book, a bad cell named by its line and column.
        f = self.engine.functions["black_scholes"]
        rows = [{"spot": 80 + i % 40, "strike": 100, "rate": 0.05, "maturity": 0.5 + i % 3, "volatility": 0.2 + (i % 7) / 100,
                 "is_call": i % 2} for i in range(9000)]
        book = ["command,id,spot,strike,rate,maturity,volatility,is_call,desk"]
        book += ["black-scholes,r%d,%r,%r,%r,%r,%r,%d,x" % (i, r["spot"], r["strike"], r["rate"], r["maturity"], r["volatility"], r["is_call"])
                 for i, r in enumerate(rows)]
        book.insert(3, "black-scholes,bad,100,abc,0.05,1,0.2,1,x")
        book.insert(5, "swap,short,,,,,,,")
        code, text, headers = post(self.url + "/book?today=" + TODAY, "\n".join(book) + "\n", {"Content-Type": "text/csv"})
        self.assertEqual(code, 200)
        self.assertEqual(headers.get("X-Zelt-Ignored-Columns"), "desk")
        out = list(csv.DictReader(io.StringIO(text)))
        self.assertIn("ignoring unknown column desk", out[0]["message"])
        out = out[1:]
        self.assertEqual(len(out), 9002)
        self.assertEqual([r["line"] for r in out], [str(n) for n in range(2, 9004)])
        self.assertEqual((out[2]["status"], out[2]["message"]), ("", "column 4 (strike): 'abc' is not a number"))
        self.assertIn("missing required columns swap-start", out[4]["message"])
        good = [r for r in out if r["command"] == "black-scholes" and r["status"] == "0"]
        self.assertEqual(len(good), 9000)
        for i in [0, 1, 4999, 8999]:
            status, expected = self.engine.price("black_scholes", rows[i], None, 20260630)
            self.assertEqual((good[i]["id"], good[i]["today"]), ("r%d" % i, TODAY))
            for name in [r["name"] for r in f["results"]]:
                self.assertEqual(float(good[i][name]), expected[name], "row %d %s: %s, engine %r" % (i, name, good[i][name], expected[name]))
        del out

        jsonl = "\n".join(json.dumps(dict(r, command="black-scholes", id=i)) for i, r in enumerate(rows[:50]))
        code, text, headers = post(self.url + "/book", jsonl + "\n{broken\n")
        answers = [json.loads(l) for l in text.splitlines()]
        self.assertEqual((code, len(answers), answers[-1]["status"]), (200, 51, None))
        self.assertEqual(answers[-1]["line"], 51)
        self.assertIn("not JSON", answers[-1]["error"])
        code, text, _ = post(self.url + "/book", '{"command": "black-scholes", "spot": 1e999}\n{"command": "swap", "id": 1, "id": 2}\n')
        self.assertEqual([json.loads(l)["error"] for l in text.splitlines()],
                         ["spot holds a number beyond the range of a double (1e999)", "id is given twice"])
        for a in answers[:50]:
            self.assertEqual(a["price"], self.engine.price("black_scholes", rows[int(a["id"])], None, 0)[1]["price"])

    def test_bad_clients_are_answered_and_the_service_goes_on(self):
        bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
        # Huge bodies: refused from the Content-Length before the body is read, and while
        # reading when no length is given (chunked).
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=5) as s:
            s.sendall(b"POST /price/black_scholes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      b"Content-Length: %d\r\n\r\n" % (2 << 20) + b" " * 4096)
            self.assertIn(b" 413 ", s.recv(200))
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=5) as s:
            s.sendall(b"POST /price/black_scholes HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
            try:
                for _ in range(40):
                    s.sendall(b"10000\r\n" + b" " * 0x10000 + b"\r\n")
            except OSError:
                pass  # the service stopped reading once past the limit
            self.assertIn(b" 413 ", s.recv(200))
        # Deeply nested JSON within the size limit: a parse error, not a crash.
        code, text, _ = post(self.url + "/price/black_scholes", "[" * 400000 + "]" * 400000)
        self.assertEqual(code, 400, text)
        # Bytes that are not HTTP.
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=5) as s:
            s.sendall(b"\x00\xff garbage\r\n\r\n")
            self.assertIn(b"400", s.recv(200))
        # A slow client: half a request, then nothing; the service drops it after its timeout
        # and answers others meanwhile.
        slow = socket.create_connection(("127.0.0.1", self.service.port), timeout=10)
        slow.sendall(b"POST /price/black_scholes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 500\r\n\r\n{\"spot\"")
        started = time.monotonic()
        self.assertEqual(post(self.url + "/price/black_scholes", bs)[0], 200)
        got = slow.recv(1000)  # the connection is closed (possibly after a 400) within the timeout
        self.assertLess(time.monotonic() - started, 5, got)
        slow.close()
        self.assertEqual(post(self.url + "/price/black_scholes", bs)[0], 200)
        self.assertEqual(self.service.process.poll(), None)

    def test_a_book_of_many_unknown_columns(self):
        # The header names the first ones within 1 KiB; the body's first line says how many.
        names = ["desk%d" % i for i in range(20000)]
        book = "command,id,spot," + ",".join(names) + "\nblack-scholes,a,100" + "," * len(names) + "\n"
        code, text, headers = post(self.url + "/book", book, {"Content-Type": "text/csv"})
        self.assertEqual(code, 200)
        shown = headers["X-Zelt-Ignored-Columns"]
        self.assertLessEqual(len(shown), 1024)
        self.assertTrue(shown.startswith("desk0,desk1,") and shown.endswith("more)"), shown[-60:])
        warning = text.split("\n")[1]
        self.assertIn("warning: book: ignoring unknown columns desk0, desk1,", warning)
        self.assertIn(" and 19980 more", warning)
        self.assertTrue(text.split("\n")[2].startswith("2,a,"), text.split("\n")[2][:80])

    def test_a_posted_book_names_no_files(self):
        # Without --tables a table is inline or the row is an error of its own; no file is read.
        book = ("command,id,bond_maturity,coupon_rate,principal,frequency,zero_curve\n"
                "bond-price,file,5,0.05,100,2,examples/curve.csv\n"
                "bond-price,up,5,0.05,100,2,../../etc/passwd\n"
                'bond-price,inline,5,0.05,100,2,"1:0.04,5:0.05"\n')
        code, text, _ = post(self.url + "/book?today=" + TODAY, book, {"Content-Type": "text/csv"})
        rows = list(csv.DictReader(io.StringIO(text)))
        self.assertEqual(code, 200)
        for row, line in [(rows[0], "2"), (rows[1], "3")]:
            self.assertEqual(row["line"], line)
            self.assertTrue(row["message"].startswith("column 7 (zero-curve): curve: "), row["message"])
            self.assertIn("names a file; a request carries its tables inline", row["message"])
            self.assertIn("not as file names", row["message"])
        self.assertEqual((rows[2]["id"], rows[2]["today"], rows[2]["status"]), ("inline", TODAY, "0"))

    def test_sigterm_lets_a_book_finish_its_grace_and_says_where_it_stopped(self):
        log = tempfile.NamedTemporaryFile("r", suffix=".log")
        small = Service("--grace-seconds", "1", "--access-log", log.name)
        try:
            # Batches of 4096 cheap trees: many of them, each short, so the grace is met at a
            # batch boundary soon after it ends.
            rows = "\n".join(["equity-tree,100,100,0.05,1,0.2,1,300"] * 800000)
            book = "command,spot,strike,rate,maturity,volatility,is_call,steps\n" + rows + "\n"
            answer = {}
            reader = threading.Thread(target=lambda: answer.update(zip(("code", "text", "headers"),
                                                                       post(small.url + "/book", book, {"Content-Type": "text/csv"}))))
            reader.start()
            time.sleep(0.5)
            started = time.monotonic()
            self.assertEqual(small.stop(), 0)
            reader.join()
            self.assertLess(time.monotonic() - started, 8)  # the grace, and the batch in hand
            lines = answer["text"].rstrip("\n").split("\n")
            self.assertEqual(answer["code"], 200)
            self.assertGreater(len(lines), 2)
            self.assertTrue(lines[-1].startswith(",,,,stopped: the service is shutting down"), lines[-1])
            self.assertEqual(lines[-2].split(",")[0], str(len(lines) - 1))  # every row before it, in order
            # The access log: a line per request, in the Common Log Format.
            self.assertRegex(log.read(), r'^127\.0\.0\.1 - - \[\d\d/\w{3}/\d{4}:\d\d:\d\d:\d\d \+0000\] "POST /book HTTP/1\.1" 200 -\n$')
        finally:
            log.close()
            if small.process.poll() is None:
                small.stop()

    def test_a_flood_of_connections_is_told_to_come_back(self):
        # A small service: 4 connection threads, 8 waiting; 200 idle connections hold them all.
        small = Service("--connections", "4", "--queue", "8", "--io-timeout", "2")
        try:
            flood = [socket.create_connection(("127.0.0.1", small.port), timeout=10) for _ in range(200)]
            time.sleep(0.3)
            bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
            started = time.monotonic()
            code, text, headers = post(small.url + "/price/black_scholes", bs, timeout=10)
            self.assertLess(time.monotonic() - started, 5)
            self.assertIn(code, (200, 503), text)
            if code == 503:
                self.assertEqual(headers.get("Retry-After"), "1")
            for s in flood:
                s.close()
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and post(small.url + "/price/black_scholes", bs)[0] != 200:
                time.sleep(0.2)
            self.assertEqual(post(small.url + "/price/black_scholes", bs)[0], 200)
        finally:
            small.stop()

    def test_limits_hold_before_the_token(self):
        # A service with a token: every case is refused before the token is asked for, and
        # answered with the status and words of its limit.
        with tempfile.NamedTemporaryFile("w", suffix=".token") as token:
            token.write("s3cret-token\n")
            token.flush()
            guarded = Service("--token-file", token.name, "--request-seconds", "1", "--max-headers", "20",
                              "--max-header-bytes", "4096", "--allow-host", "zelt.internal")
            try:
                line = b"GET /health HTTP/1.1\r\n"
                host = b"Host: 127.0.0.1:%d\r\n" % guarded.port
                cases = [  # request bytes, status, words in the answer
                    (line + host + b"X-A: b\r\n" * 21 + b"\r\n", 431, b"more than 20 header lines"),
                    (line + host + b"X-A: " + b"b" * 5000 + b"\r\n\r\n", 431, b"longer than 4096 bytes"),
                    (b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n\r\n", 414, b"request line is longer"),
                    (line + host, 408, b"did not arrive within"),  # the head never ends
                    (line + b"Host: evil.example\r\n\r\n", 421, b"evil.example"),
                    (line + b"\r\n", 400, b"no Host"),
                    (line + b"Host: 127.0.0.1\x00.evil.example\r\n\r\n", 400, b"NUL byte"),
                    (line + b"Host: zelt.internal:80\r\n\r\n", 200, b'"ok":true'),
                    (line + b"Host: localhost\r\n\r\n", 200, b'"ok":true'),
                    (b"POST /price/black_scholes HTTP/1.1\r\n" + host + b"Origin: http://evil.example\r\n"
                     b"Authorization: Bearer s3cret-token\r\nContent-Length: 2\r\n\r\n{}", 400, b"needs spot"),
                ]
                for request, status, words in cases:
                    with self.subTest(request=request[:70]):
                        with socket.create_connection(("127.0.0.1", guarded.port), timeout=5) as s:
                            s.sendall(request)
                            answer = b""
                            while not answer.endswith(b"}\n"):
                                piece = s.recv(4096)
                                if not piece:
                                    break
                                answer += piece
                        self.assertTrue(answer.startswith(b"HTTP/1.1 %d " % status), answer[:300])
                        self.assertIn(words, answer)
            finally:
                guarded.stop()
        # Without a token, another site's page is refused and this service's own is not.
        bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
        for origin, status in [("http://evil.example", 403), ("null", 403), (self.url, 200)]:
            with self.subTest(origin=origin):
                code, text, _ = post(self.url + "/price/black_scholes", bs, {"Origin": origin})
                self.assertEqual(code, status, text)

    def test_slow_clients_hold_no_worker(self):
        # Two workers and 200 connections sending a header line every 0.2 s: a request is
        # answered at once meanwhile, and the slow ones get 408 at the deadline.
        small = Service("--connections", "2", "--request-seconds", "2")
        slow = []
        try:
            for i in range(200):
                s = socket.create_connection(("127.0.0.1", small.port), timeout=5,
                                             source_address=("127.0.0.%d" % (2 + i % 4), 0))
                s.sendall(b"GET /catalog HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                slow.append(s)
            bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
            for _ in range(5):
                for s in slow:
                    s.sendall(b"X-Slow: 1\r\n")
                started = time.monotonic()
                code, text, _ = post(small.url + "/price/black_scholes", bs, timeout=5)
                self.assertEqual(code, 200, text)
                self.assertLess(time.monotonic() - started, 1.0)
                time.sleep(0.2)
            answers = set()
            for s in slow:
                s.settimeout(3)
                answers.add(s.recv(12))
            self.assertEqual(answers, {b"HTTP/1.1 408"})
        finally:
            for s in slow:
                s.close()
            small.stop()

    def test_the_token(self):
        with tempfile.NamedTemporaryFile("w", suffix=".token") as token:
            token.write("s3cret-token\n")
            token.flush()
            guarded = Service("--token-file", token.name)
            try:
                bs = {"spot": 100, "strike": 100, "rate": 0.05, "maturity": 1, "volatility": 0.2, "is_call": 1}
                for headers, status in [({}, 401), ({"Authorization": "Bearer wrong"}, 401),
                                        ({"Authorization": "Bearer s3cret-token"}, 200)]:
                    with self.subTest(headers=headers):
                        self.assertEqual(post(guarded.url + "/price/black_scholes", bs, headers)[0], status)
                        self.assertEqual(get(guarded.url + "/catalog", headers)[0], status)
                self.assertEqual(get(guarded.url + "/")[0], 200)  # the page itself asks for the token
            finally:
                guarded.stop()
        # Beyond the loopback a token is required.
        run = subprocess.run([SERVE, "--host", "0.0.0.0", "--port", "0"], capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--token-file", run.stderr)

    def test_the_page_and_the_catalog(self):
        code, text = get(self.url + "/")
        self.assertEqual(code, 200)
        self.assertIn('<script src="/calculator.js">', text)
        code, text = get(self.url + "/catalog")
        self.assertEqual(json.loads(text), self.engine.catalog)
        self.assertEqual(get(self.url + "/nothing")[0], 404)


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


class BookTablesTest(unittest.TestCase):
    """zelt serve --tables DIR: a posted book reads its table files inside DIR only, and the
    example book gives the bytes zelt book gives."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.tables = os.path.join(cls.dir.name, "tables")
        os.makedirs(os.path.join(cls.tables, "sub"))
        for name in ["curve.csv", "dividends.csv"]:
            with open(os.path.join(EXAMPLES, name)) as src, open(os.path.join(cls.tables, name), "w") as dst:
                dst.write(src.read())
        os.symlink(os.path.join(cls.tables, "curve.csv"), os.path.join(cls.tables, "sub", "inner.csv"))
        with open(os.path.join(cls.dir.name, "outside.csv"), "w") as out:
            out.write("1,0.04\n5,0.05\n")
        os.symlink(os.path.join(cls.dir.name, "outside.csv"), os.path.join(cls.tables, "out.csv"))
        cls.service = Service("--tables", cls.tables)

    @classmethod
    def tearDownClass(cls):
        code = cls.service.stop()
        cls.dir.cleanup()
        if code != 0:
            raise AssertionError("zelt-serve exited with %d" % code)

    def cli_book(self, *extra):
        return subprocess.run([os.environ.get("ZELT_CLI", "zelt"), "book", os.path.join(EXAMPLES, "book.csv"),
                               "--today", "2027-03-31", *extra], capture_output=True, check=True).stdout

    def test_the_example_book_gives_the_command_lines_bytes(self):
        with open(os.path.join(EXAMPLES, "book.csv"), "rb") as f:
            book = f.read()
        req = urllib.request.Request(self.service.url + "/book?today=2027-03-31", data=book,
                                     headers={"Content-Type": "text/csv"}, method="POST")
        with OPENER.open(req, timeout=60) as r:
            served = r.read()
        expected = self.cli_book()
        self.assertEqual(served.count(b"\n"), 38)  # the header and every row, display rows included
        self.assertEqual(served, expected, "\n".join(
            "service %r\nzelt    %r" % (a, b) for a, b in zip(served.split(b"\n"), expected.split(b"\n")) if a != b))
        # The same book as JSON lines (each row's cells, a blank first line standing for the
        # header's) gives zelt book --json's lines.
        rows = list(csv.DictReader(io.StringIO(book.decode())))
        jsonl = "\n" + "\n".join(json.dumps({k: v for k, v in r.items() if v}) for r in rows) + "\n"
        code, text, _ = post(self.service.url + "/book?today=2027-03-31", jsonl, {"Content-Type": "application/x-ndjson"})
        self.assertEqual((code, text.encode()), (200, self.cli_book("--json")))

    def test_table_files_only_inside_the_directory(self):
        cases = [  # (the curve cell, the message, or None where the row prices off curve.csv)
            ("curve.csv", None),
            ("sub/inner.csv", None),  # a link that stays inside
            ("sub/../curve.csv", "sub/../curve.csv climbs out with .."),
            ("../outside.csv", "../outside.csv climbs out with .."),
            (os.path.join(self.tables, "curve.csv"), "is an absolute path"),
            ("out.csv", "out.csv leads outside the --tables directory"),
            ("missing.csv", "cannot read file missing.csv"),
        ]
        book = "command,id,bond-maturity,coupon-rate,principal,frequency,curve\n" + "".join(
            'bond-price,%d,5,0.05,100,2,"%s"\n' % (i, cell) for i, (cell, _) in enumerate(cases))
        code, text, _ = post(self.service.url + "/book?today=2027-03-31", book, {"Content-Type": "text/csv"})
        self.assertEqual(code, 200)
        rows = list(csv.DictReader(io.StringIO(text)))
        self.assertEqual(len(rows), len(cases))
        priced = rows[0]["price"]
        for (cell, message), row in zip(cases, rows):
            with self.subTest(curve=cell):
                if message is None:
                    self.assertEqual((row["status"], row["price"]), ("0", priced), row)
                else:
                    self.assertEqual(row["status"], "", row)
                    self.assertTrue(row["message"].startswith("column 7 (curve): curve: "), row["message"])
                    self.assertIn(message, row["message"])
                    self.assertNotIn(self.dir.name, row["message"].replace(cell, ""))  # no path of the service's
        # The command line reads any path: its price off curve.csv is the service's.
        path = os.path.join(self.tables, "cases.csv")
        with open(path, "w") as f:
            f.write(book)
        cli = subprocess.run([os.environ.get("ZELT_CLI", "zelt"), "book", path, "--today", "2027-03-31"],
                             capture_output=True, text=True)
        self.assertEqual(list(csv.DictReader(io.StringIO(cli.stdout)))[0]["price"], priced)


if __name__ == "__main__":
    unittest.main()
