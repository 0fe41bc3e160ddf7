"""zelt.distributed on a real Dask cluster of worker processes on this machine: the same bits as
the local engine (the example book, a generated book, curve scenarios against books priced with
the moved curves written in, risk against zelt.risk), a worker killed during a run, bad rows in
a large book, the command line (the book as `zelt book` writes it)."""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

from .support import SOURCE, np, require_engine, zelt

try:
    import pandas as pd
    from distributed import Client, LocalCluster

    from zelt import distributed as zd
except ImportError as e:  # Dask is optional for the package
    pd = None
    MISSING = str(e)

sys.path.insert(0, os.path.join(SOURCE, "python", "bench"))
EXAMPLES = os.path.join(SOURCE, "examples")
BOOK = os.path.join(EXAMPLES, "book.csv")
TODAY = "2027-03-31"
CLUSTER = CLIENT = None


def setUpModule():
    global CLUSTER, CLIENT
    require_engine()
    if pd is None:
        raise unittest.SkipTest(f"pandas or Dask is not installed: {MISSING}")
    CLUSTER = LocalCluster(n_workers=3, threads_per_worker=2, processes=True, dashboard_address=":0",
                           host="127.0.0.1")
    CLIENT = Client(CLUSTER)


def tearDownModule():
    if CLIENT is not None:
        CLIENT.close()
        CLUSTER.close()


def assert_same_frames(test, expected, got, what):
    """Equal columns, index and bits (NaN where NaN); the first rows that differ are printed."""
    test.assertEqual(list(expected.columns), list(got.columns), what)
    test.assertEqual(list(expected.index), list(got.index), what)
    for c in expected.columns:
        a, b = expected[c].to_numpy(), got[c].to_numpy()
        if a.dtype.kind == "f" and b.dtype.kind == "f":
            same = (a.view(np.int64) == b.view(np.int64)) | (np.isnan(a) & np.isnan(b))
        else:
            same = np.array([x == y or (x != x and y != y) for x, y in zip(a, b)], dtype=bool)
        if not same.all():
            rows = np.flatnonzero(~same)[:5]
            test.fail(f"{what}: column {c!r} differs in {int((~same).sum())} rows, first "
                      f"{[(expected.index[i], a[i], b[i]) for i in rows]}")


def quiet(f, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return f(*args, **kwargs)


class SameBitsTest(unittest.TestCase):
    def test_books_price_as_the_local_engine(self):
        from bench_distributed import CURVES, generated_book
        generated = generated_book(30_000, seed=7)
        cases = [
            ("example book", BOOK, pd.read_csv(BOOK), dict(directory=EXAMPLES), 5),
            ("generated book", generated, generated, dict(tables=CURVES), 4_000),
        ]
        for what, given, frame, where, rows in cases:
            with self.subTest(what):
                expected = quiet(zelt.price_book, frame, today=TODAY, **where)
                self.assertGreater(int((expected["status"] == 0).sum()), len(frame) - 3)  # priced, not all NaN
                got = quiet(zd.price_book, CLIENT, given, today=TODAY, partition_rows=rows,
                            tables=where.get("tables"))
                assert_same_frames(self, expected, got, what)
                # A Dask DataFrame of the same rows: numbered afresh, the same results.
                import dask.dataframe as dd
                lazy = quiet(zd.price_book, CLIENT, dd.from_pandas(frame, npartitions=3), today=TODAY,
                             directory=EXAMPLES, tables=where.get("tables"))
                assert_same_frames(self, expected.reset_index(drop=True), lazy, what + " (Dask DataFrame)")

    def test_scenarios_equal_the_book_priced_with_each_moved_curve(self):
        from bench_distributed import CURVES, generated_book
        book = generated_book(6_000, seed=3)
        curve = np.array(CURVES["curve.csv"])
        second = np.array(CURVES["second"])
        scenarios = [
            zd.parallel(0.01),
            zd.shifts([(1, 0.001), (5, 0.002)], name="twist"),
            zd.curve([(1, 0.05), (10, 0.06)], name="flat-ish"),
            zd.Scenario("second-only", (zd.Change("parallel", -0.002, "second"),)),
        ]

        def moved(points, s):
            return {"parallel": lambda p: np.column_stack((p[:, 0], p[:, 1] + 0.01)),
                    "twist": lambda p: np.column_stack((p[:, 0], p[:, 1] + np.interp(p[:, 0], [1, 5],
                                                                                     [0.001, 0.002]))),
                    "flat-ish": lambda p: np.array([(1, 0.05), (10, 0.06)])}[s](points)

        expected_curves = {
            "parallel+0.01": {"curve.csv": moved(curve, "parallel"), "second": moved(second, "parallel")},
            "twist": {"curve.csv": moved(curve, "twist"), "second": moved(second, "twist")},
            "flat-ish": {"curve.csv": moved(curve, "flat-ish"), "second": moved(second, "flat-ish")},
            "second-only": {"curve.csv": curve, "second": np.column_stack((second[:, 0], second[:, 1] - 0.002))},
        }
        got = quiet(zd.price_scenarios, CLIENT, book, scenarios, today=TODAY, tables=CURVES, partition_rows=1_000)
        self.assertEqual(list(got.columns), ["id", "base", *expected_curves, "status", "error"])
        self.assertEqual(list(got["id"]), list(book["id"]))
        first = lambda out: out["price"].where(out["function"] != "swap", out["value"])  # noqa: E731
        base = quiet(zelt.price_book, book, today=TODAY, tables=CURVES)
        columns = {"base": first(base)}
        for name, tables in expected_curves.items():
            columns[name] = first(quiet(zelt.price_book, book, today=TODAY, tables=tables))
        expected = pd.DataFrame(columns)
        assert_same_frames(self, expected, got[list(columns)], "scenarios")
        equity = book["function"].isin(["black_scholes", "barrier"]).to_numpy()
        self.assertTrue((got.loc[equity, "parallel+0.01"] == got.loc[equity, "base"]).all())
        moving = ~equity & (got["base"] != 0).to_numpy()  # a few swap options are worth 0 on every curve
        self.assertGreater(int(moving.sum()), len(book) // 2)
        self.assertTrue((got.loc[moving, "parallel+0.01"] != got.loc[moving, "base"]).all())
        self.assertEqual(int(got["status"].abs().sum()), 0, got.loc[got["status"] != 0, "error"].head().tolist())
        # A Dask DataFrame of the same rows: its ids come back from the workers, rows numbered afresh.
        import dask.dataframe as dd
        lazy = quiet(zd.price_scenarios, CLIENT, dd.from_pandas(book, npartitions=4), scenarios, today=TODAY,
                     tables=CURVES)
        assert_same_frames(self, got.reset_index(drop=True), lazy, "scenarios (Dask DataFrame)")


class FaultTest(unittest.TestCase):
    def test_a_worker_killed_during_a_run_loses_and_repeats_no_row(self):
        from bench_distributed import CURVES, generated_book
        book = generated_book(60_000, seed=11)
        scenarios = [zd.parallel(s) for s in np.linspace(-0.01, 0.01, 120)]
        expected = quiet(zd.price_scenarios, None, book, scenarios, today=TODAY, tables=CURVES)
        pids = CLIENT.run(os.getpid)
        victim = sorted(pids)[0]
        killed = []

        def kill_when_busy():
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if CLIENT.processing().get(victim) and done:
                    os.kill(pids[victim], signal.SIGKILL)
                    killed.append((pids[victim], len(done)))
                    return
                time.sleep(0.02)

        killer = threading.Thread(target=kill_when_busy)
        killer.start()
        done = []
        got = quiet(zd.price_scenarios, CLIENT, book, scenarios, today=TODAY, tables=CURVES, partition_rows=1_500,
                    progress=lambda count, total: done.append(count))
        killer.join()
        self.assertEqual(len(killed), 1, "the worker was never seen busy")
        self.assertLess(killed[0][1], 40, "the run had finished before the kill")
        self.assertEqual(done[-1], 40)
        self.assertEqual(len(got), len(book))
        self.assertEqual(list(got["id"]), list(book["id"]))  # each row once, in order
        assert_same_frames(self, expected, got, "after a worker was killed")
        CLIENT.wait_for_workers(3, timeout=60)  # the nanny restarts it, for the next tests

    BAD = {"r777": ("spot", "abc"), "r50001": ("volatility", -0.2), "r99999": ("zero_curve", "no-such-curve.csv")}

    def bad_book(self):
        """A generated book of 120,000 rows with the three bad rows of BAD."""
        from bench_distributed import generated_book
        book = generated_book(120_000, seed=5)
        book = book.astype({"spot": object, "zero_curve": object})
        option = dict(function="black_scholes", spot=100.0, strike=100.0, rate=0.05, maturity=1.0, volatility=0.2)
        for row, (column, value) in self.BAD.items():
            i = int(row[1:])
            for k, v in (option if column != "zero_curve" else dict(function="bond_price")).items():
                book.at[i, k] = v
            book.at[i, column] = value
        return book

    def test_bad_rows_of_a_large_book_fail_alone(self):
        from bench_distributed import CURVES
        book, bad = self.bad_book(), self.BAD
        with tempfile.TemporaryDirectory() as out:
            files = quiet(zd.price_book, CLIENT, book, today=TODAY, tables=CURVES, partition_rows=10_000, output=out)
            self.assertEqual(list(files["rows"]), [10_000] * 12)
            self.assertEqual(sorted(os.listdir(out)), [f"part-{k:05d}.csv" for k in range(12)])  # no partial file
            got = pd.concat([pd.read_csv(f, keep_default_na=False) for f in files["file"]], ignore_index=True)
        self.assertEqual(list(got["id"]), list(book["id"]))
        failed = got[got["status"] != 0]
        self.assertEqual(sorted(failed["id"]), sorted(bad), failed[["id", "status", "error"]].to_string())
        for row, (column, _) in bad.items():
            error = failed.loc[failed["id"] == row, "error"].item()
            self.assertIn(column if column != "zero_curve" else "no-such-curve.csv", error, row)
        priced = got[got["status"] == 0]
        self.assertTrue(((priced["price"].astype(str) != "") | (priced["value"].astype(str) != "")).all())

    def test_bad_rows_and_a_bad_scenario_fail_alone_under_scenarios(self):
        # The partitions as the cluster's threads size them; a scenario that gives the second
        # curve a NaN rate fails that curve's rows there only, naming the scenario.
        from bench_distributed import CURVES
        book = self.bad_book()
        scenarios = [zd.parallel(0.001), zd.curve([(1, float("nan")), (5, 0.04)], name="broken", curve="second")]
        expected = quiet(zd.price_scenarios, None, book, scenarios, today=TODAY, tables=CURVES)
        got = quiet(zd.price_scenarios, CLIENT, book, scenarios, today=TODAY, tables=CURVES)
        assert_same_frames(self, expected, got, "bad rows under scenarios")
        failed = got[got["status"] != 0]
        unmoved = failed[~failed["error"].str.startswith("scenario broken: ")]
        self.assertEqual(sorted(unmoved["id"]), sorted(self.BAD), unmoved[["id", "status", "error"]].to_string())
        self.assertTrue(unmoved[["base", "parallel+0.001", "broken"]].isna().all().all())
        on_second = (book["zero_curve"] == "second") & ~book["function"].isin(["black_scholes", "barrier"])
        on_second &= ~book["id"].isin(list(self.BAD))
        self.assertEqual(sorted(failed.loc[failed["error"].str.startswith("scenario broken: "), "id"]),
                         sorted(book.loc[on_second, "id"]))
        moved_only = got[on_second.to_numpy()]
        self.assertTrue(moved_only["broken"].isna().all())
        self.assertFalse(moved_only[["base", "parallel+0.001"]].isna().any().any())


class RiskTest(unittest.TestCase):
    def test_risk_over_the_cluster_is_zelt_risk_row_for_row(self):
        # Each function and curve measured here in one zelt.risk call of its own: the same bits
        # as the cluster's partitions; a quote priced at a row's volatility solves back to it.
        from bench_distributed import CURVES, generated_book
        from zelt.risk import risk
        book = generated_book(3_000, seed=9)
        book["market_price"] = quiet(zelt.price_book, book, today=TODAY, tables=CURVES)["price"]
        got = quiet(zd.risk_book, CLIENT, book, quote="market_price", today=TODAY, tables=CURVES, partition_rows=700)
        self.assertEqual(list(got.columns), ["id", "function", "today", "status", "error", "price", "delta", "gamma",
                                             "vega", "rho_bp", "theta", "dv01", "implied_volatility"])
        self.assertEqual(list(got["id"]), list(book["id"]))
        measured = 0
        for (function, curve), rows in book.groupby(["function", "zero_curve"]).groups.items():
            info = zelt.FUNCTIONS[function].info
            arguments = {a.name: book.loc[rows, a.name].map(a.choices).to_numpy() if a.kind == "choice"
                         else book.loc[rows, a.name].to_numpy() for a in info.arguments if a.name in book.columns}
            expected = pd.DataFrame(risk(function, today="2027-03-31", errors="nan", **arguments,
                                         **({"zero_curve": CURVES[curve]} if curve else {}))._asdict(), index=rows)
            assert_same_frames(self, expected, got.loc[rows, list(expected.columns)], f"{function} on {curve!r}")
            measured += len(rows)
        self.assertEqual(measured, len(book))
        self.assertTrue(got["dv01"].notna().equals(book["zero_curve"] != ""))  # dv01: the rows on a curve
        equity = (book["function"] == "black_scholes").to_numpy()
        error = np.abs(got.loc[equity, "implied_volatility"] - book.loc[equity, "volatility"])
        self.assertLess(float(error.max()), 1e-8, got.loc[equity].loc[error.idxmax()].to_dict())
        unsolved = got[got["status"] != 0]
        self.assertTrue(unsolved["error"].str.startswith("implied_volatility: ").all(), unsolved["error"].unique())
        self.assertTrue(unsolved["implied_volatility"].isna().all() and unsolved["price"].notna().all())

    def test_the_example_book_from_the_command_line(self):
        import io
        p = CommandLineTest.run_command(self, "risk", "--scheduler", CLUSTER.scheduler_address, "--today", TODAY,
                                        "--quiet", "--partition-rows", "10", "--measures", "price,delta,dv01", BOOK)
        self.assertEqual(p.returncode, 1, p.stderr)  # a display draws a tree: no price to bump
        got = pd.read_csv(io.StringIO(p.stdout), keep_default_na=False)
        self.assertEqual(list(got.columns), ["id", "function", "today", "status", "error", "price", "delta", "dv01"])
        refused = got[got["status"] != 0]
        self.assertEqual(list(refused["function"]), ["equity-tree-display", "tree-bond-display"])
        priced = quiet(zelt.price_book, pd.read_csv(BOOK), today=TODAY, directory=EXAMPLES)
        fair = (got["status"] == 0).to_numpy()
        first = priced[["price", "value", "delta"]].bfill(axis=1)["price"]  # each function's first result
        self.assertEqual([float(x) for x in got.loc[fair, "price"]], list(first[fair]))  # round trip of repr


class CommandLineTest(unittest.TestCase):
    def run_command(self, *args):
        env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"))
        return subprocess.run([sys.executable, "-m", "zelt.distributed", *args], capture_output=True, text=True,
                              env=env, timeout=120)

    def test_the_example_book_through_the_scheduler_writes_the_command_lines_bytes(self):
        # `zelt book --scheduler` hands the book to zelt-dask; both routes write the same text.
        from .support import built
        cli = built("ZELT_CLI", "tools/cli/zelt")
        env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"),
                   ZELT_DASK=os.path.join(SOURCE, "python", "bin", "zelt-dask"))
        local = subprocess.run([cli, "book", BOOK, "--today", TODAY], capture_output=True, text=True, timeout=120)
        self.assertEqual(local.returncode, 0, local.stderr)
        for rows in ("4", "1000"):  # display rows and others in several partitions, and in one
            with self.subTest(partition_rows=rows):
                routed = subprocess.run([cli, "book", "--scheduler", CLUSTER.scheduler_address, BOOK, "--today", TODAY,
                                         "--quiet", "--partition-rows", rows], capture_output=True, text=True,
                                        env=env, timeout=120)
                self.assertEqual(routed.returncode, 0, routed.stderr)
                for k, (a, b) in enumerate(zip(local.stdout.splitlines(), routed.stdout.splitlines()), start=1):
                    self.assertEqual(a, b, f"line {k}: zelt book's, then the scheduler route's")
                self.assertEqual(local.stdout, routed.stdout)
        with tempfile.TemporaryDirectory() as out:  # the same text in the partitions' files, lines numbered
            p = self.run_command("book", "--scheduler", CLUSTER.scheduler_address, BOOK, "--today", TODAY, "--quiet",
                                 "--partition-rows", "10", "--output", out)
            self.assertEqual(p.returncode, 0, p.stderr)
            parts = [open(os.path.join(out, f)).read().splitlines() for f in sorted(os.listdir(out))]
        self.assertEqual(len(parts), 4)
        self.assertEqual(parts[0][:1] + [line for part in parts for line in part[1:]], local.stdout.splitlines())

    def test_scenarios_from_files_through_the_scheduler(self):
        import io
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "scenarios.csv")
            with open(path, "w") as f:
                f.write("scenario,kind,shift,curve,1,5,10\n"
                        "up,parallel,0.01,,,,\n"
                        "steeper,shifts,,,0,0.001,0.002\n"
                        "fixed,curve,,curve.csv,0.03,0.035,0.04\n")
            p = self.run_command("scenarios", "--scheduler", CLUSTER.scheduler_address, "--today", TODAY, "--quiet",
                                 "--partition-rows", "10", BOOK, path)
            self.assertEqual(p.returncode, 1, p.stderr)  # the two display rows are not priced
            self.assertIn("2 row(s) failed", p.stderr)
            got = pd.read_csv(io.StringIO(p.stdout), keep_default_na=False)
            expected = quiet(zd.price_scenarios, None, BOOK, zd.read_scenarios(path), today=TODAY)
            self.assertEqual(list(got["id"]), list(expected["id"]))
            for c in ("base", "up", "steeper", "fixed"):
                self.assertEqual([float(x) if x != "" else None for x in got[c]],
                                 [None if np.isnan(x) else x for x in expected[c]], c)  # round trip of repr

    def test_bad_scenario_files_name_the_line(self):
        cases = [
            ("scenario,kind,shift\nup,sideways,0.01\n", "line 2 (scenario 'up'): kind must be"),
            ("scenario,shift\nup,abc\n", "line 2 (scenario 'up')"),
            ("name,shift\nup,0.01\n", "no `scenario` column"),
            ("scenario,shift,maturity\nup,0.01,1\n", "column 'maturity'"),
            ("scenario,shift\nbase,0.01\n", "'base' is reserved"),
            ("scenario,kind,1,2\nc,curve,,\n", "curve must be (years, value) pairs"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for text, message in cases:
                with self.subTest(text=text):
                    path = os.path.join(d, "s.csv")
                    with open(path, "w") as f:
                        f.write(text)
                    p = self.run_command("scenarios", BOOK, path)
                    self.assertEqual(p.returncode, 2, p.stderr)
                    self.assertIn(message, p.stderr)


if __name__ == "__main__":
    unittest.main()
