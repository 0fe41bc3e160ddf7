"""zelt.distributed: a book, a book under curve scenarios, and a book's risk, on a Dask cluster.

    >>> from distributed import Client
    >>> import zelt.distributed as zd
    >>> client = Client("tcp://scheduler:8786")
    >>> out = zd.price_book(client, "book.csv", today="2027-03-31")        # as zelt.price_book
    >>> pnl = zd.price_scenarios(client, "book.csv", [zd.parallel(0.01), zd.parallel(-0.01)])
    >>> greeks = zd.risk_book(client, "book.csv", quote="market_price")   # zelt.risk, row by row

The book (a pandas DataFrame, a Dask DataFrame or a CSV path) is cut into partitions of
`partition_rows` rows (default: at most PARTITION_ROWS, in waves of one partition per thread of
the cluster, the first wave in quarter partitions and the last in halves, see
_partition_starts; a Dask DataFrame keeps its own); each is one Dask task, which reads its rows
once and prices them by the engine on the worker's cores. The tables the book's cells name
(curve.csv, ...) are read here, once, and sent to every worker once; so are the scenarios.
Results come back in the book's order as one DataFrame, or, with `output=DIRECTORY`, each
partition is written by its worker to DIRECTORY/part-NNNNN.csv (for results too large to
gather; the workers must see DIRECTORY).
Every number is the engine's own: the same bits as zelt.price_book (or zelt.risk) on one
machine. Scenario results travel back as arrays (a partition's values, statuses and the errors
of its failed rows); the ids and the index stay here (a Dask DataFrame's ids excepted).

Dask schedules: a partition this process holds (of a pandas book or a CSV path) is scattered
straight to a worker, and the scheduler runs its task there or, when another worker is idle,
moves it (work stealing); results are fetched straight from the workers as they finish, and a
task that raised is retried. What zelt adds: the partitions' sizes, the first partitions sent
before the rest, and, when a worker dies, the partitions it held sent again (data scattered to
a worker is not Dask's to compute again; a Dask DataFrame's partitions Dask computes again
itself). Each partition's result (or file, replaced whole) is kept once. A bad row fails that
row (its status and error), never the run. Without a client the same tasks run here, in this
process (the local engine on this machine's cores).

Scenarios move zero curves only (the zero_curve tables; dividends and the flat `rate` of the
equity functions are not curves): parallel(shift), shifts([(years, shift), ...]) (interpolated
linearly onto each curve's points, flat beyond the ends: a key-rate shift when the points are
the curve's), or curve([(years, rate), ...]) (the whole curve replaced); any of them for one
named curve of the book only (curve="usd.csv"). A row whose function takes no curve keeps its
base value in every scenario.

Command line (the `zelt-dask` script, or python3 -m zelt.distributed):
    zelt-dask book --scheduler tcp://HOST:8786 BOOK.csv [--today D] [--output DIR]
    zelt-dask scenarios --scheduler tcp://HOST:8786 BOOK.csv SCENARIOS.csv [...]
    zelt-dask risk --scheduler tcp://HOST:8786 BOOK.csv [--quote COLUMN] [--measures a,b] [...]
`book` writes what `zelt book` writes for the same book (book_csv in zelt._book), byte for byte.
"""

import argparse
import collections
import datetime
import os
import sys
import warnings

import numpy as np

from ._book import _Cell, _column_names, _header_name, _iso, _read_table_file, book_csv, read_book
from ._library import REFUSED
from ._errors import ZeltWarning

__all__ = ["price_book", "price_scenarios", "risk_book", "parallel", "shifts", "curve", "Scenario", "read_scenarios", "main"]

PARTITION_ROWS = 50_000
# A partition's warning that it ignored columns: the run warns once of those no partition took.
_IGNORED = "price_book: columns no row's function takes were ignored: "
_RESERVED = {"id", "base", "status", "error"}

Change = collections.namedtuple("Change", "kind values curve")
Change.__doc__ = """kind: 'parallel' (values: the shift), 'shifts' ((years, shift) pairs) or 'curve'
((years, rate) pairs); curve: the book curve it moves, None for every curve no other change of
the scenario names."""


class Scenario(collections.namedtuple("Scenario", "name changes")):
    """A named move of the book's zero curves: one or more Changes."""

    def moved(self, key, points):
        """The points of the book curve named key (None: given in the cell) in this scenario."""
        named = [c for c in self.changes if c.curve is not None and c.curve == key]
        chosen = named or [c for c in self.changes if c.curve is None]
        for c in chosen:
            if c.kind == "parallel":
                points = np.column_stack((points[:, 0], points[:, 1] + c.values))
            elif c.kind == "shifts":
                # Linear between the given tenors, flat beyond them (np.interp).
                points = np.column_stack((points[:, 0], points[:, 1] + np.interp(points[:, 0], c.values[:, 0],
                                                                               c.values[:, 1])))
            else:
                points = c.values
        return points


def _pairs(points, what):
    a = np.asarray(points, dtype=np.float64)
    if a.ndim != 2 or a.shape[1] != 2 or not len(a):
        raise ValueError(f"{what} must be (years, value) pairs, not an array of shape {a.shape}")
    return np.ascontiguousarray(a)


def parallel(shift, name=None, curve=None):
    """Every curve point's zero rate moved by shift (a decimal: 0.0001 is one basis point)."""
    return Scenario(name or f"parallel{shift:+g}", (Change("parallel", float(shift), curve),))


def shifts(points, name=None, curve=None):
    """Each curve point's zero rate moved by the shift at its tenor, from (years, shift) pairs."""
    p = _pairs(points, "shifts")
    return Scenario(name or "shifts" + "".join(f"_{x:g}:{y:+g}" for x, y in p), (Change("shifts", p, curve),))


def curve(points, name=None, curve=None):
    """The curve replaced by these (years, zero rate) pairs."""
    return Scenario(name or "curve", (Change("curve", _pairs(points, "curve"), curve),))


def _scenario_list(scenarios):
    out = []
    for s in scenarios:
        if isinstance(s, (int, float)) and not isinstance(s, bool):
            s = parallel(s)
        if not isinstance(s, Scenario):
            raise TypeError(f"a scenario is a Scenario or a parallel shift, not {type(s).__name__}")
        out.append(s)
    names = [s.name for s in out]
    for n in names:
        if n in _RESERVED or names.count(n) > 1:
            raise ValueError(f"scenario name {n!r} is {'reserved' if n in _RESERVED else 'repeated'}")
    return out


def read_scenarios(path):
    """Scenarios from a CSV file: a `scenario` column (its name), `kind` (parallel, shifts or
    curve; blank: parallel when `shift` is filled, else shifts), `shift` (a parallel shift),
    an optional `curve` (the book curve the row moves; blank: every curve), and columns headed
    by tenors in years (0.25, 1, 10, ...): the shift (shifts) or zero rate (curve) there, blank
    for none. Rows of one name make one scenario (for different curves)."""
    import pandas as pd

    frame = pd.read_csv(path, dtype=object, keep_default_na=False)
    columns = [c.strip() for c in frame.columns]
    if "scenario" not in columns:
        raise ValueError(f"{path}: no `scenario` column")
    tenors = []
    for c in columns:
        try:
            tenors.append((c, float(c)))
        except ValueError:
            if c not in ("scenario", "kind", "shift", "curve"):
                raise ValueError(f"{path}: column {c!r} is neither a tenor in years nor scenario, kind, shift, "
                                 "curve") from None
    frame.columns = columns
    changes = {}
    for line, row in enumerate(frame.to_dict("records"), start=2):
        name = row["scenario"].strip()
        if not name:
            raise ValueError(f"{path}: line {line}: the scenario has no name")
        kind = row.get("kind", "").strip() or ("parallel" if row.get("shift", "").strip() else "shifts")
        try:
            if kind == "parallel":
                values = float(row["shift"])
            elif kind in ("shifts", "curve"):
                values = _pairs([(x, float(row[c])) for c, x in tenors if row[c].strip()], kind)
            else:
                raise ValueError(f"kind must be parallel, shifts or curve, not {kind!r}")
        except (KeyError, ValueError) as e:
            raise ValueError(f"{path}: line {line} (scenario {name!r}): {e}") from None
        changes.setdefault(name, []).append(Change(kind, values, row.get("curve", "").strip() or None))
    return _scenario_list(Scenario(n, tuple(c)) for n, c in changes.items())


# ---- The tasks: one partition each, on a worker or here ----------------------------------------

def _engine_threads(threads):
    """A task's engine threads: as asked, else one when the worker runs several tasks at once
    (its thread pool already fills its cores), else every core (a worker of one thread, or here)."""
    if threads is not None:
        return threads
    try:
        from distributed import get_worker
        return 1 if get_worker().state.nthreads > 1 else None
    except (ImportError, ValueError, AttributeError):
        return None


def _read(part, settings, messages):
    """The partition read; its warnings into messages (the warnings module is not safe to
    redirect from a worker's threads)."""
    return read_book(part, today=settings["today"], directory=settings["directory"], tables=settings["tables"],
                     on_warning=messages.append)


def _deliver(frame, number, settings):
    """The partition's frame, or its file written whole (a rerun replaces it) and its row count:
    the frame as it is, or as the command line's book writes it (settings["first_rows"]: the
    book's row of each partition's first, for its line numbers)."""
    output = settings["output"]
    if output is None:
        return frame
    path = os.path.join(output, f"part-{number:05d}.csv")
    temporary = f"{path}.{os.getpid()}.tmp"
    if settings.get("first_rows") is not None:
        with open(temporary, "w", encoding="utf-8", newline="") as f:
            f.write(book_csv(frame, first_line=2 + int(settings["first_rows"][number])))
    else:
        frame.to_csv(temporary, index=False)
    os.replace(temporary, path)
    return len(frame)


def _book_task(part, number, settings):
    messages = []
    part = part.frame() if isinstance(part, _Columns) else part
    book = _read(part, settings, messages)
    messages = [m for m in messages if not m.startswith(_IGNORED)]
    out = book.frame(*book.price(checks=settings["checks"], threads=_engine_threads(settings["threads"]),
                                 on_warning=messages.append))
    return _deliver(out, number, settings), messages, set(book.ignored)


def _scenario_task(part, number, settings, scenarios):
    """The partition's base and scenario values as (values: base then each scenario, over its
    rows; status; {row: error} of the rows that failed; the index; the ids when the client has
    none of its own): arrays, light to send back; or, with an output directory, its file."""
    messages = []
    part = part.frame() if isinstance(part, _Columns) else part
    book = _read(part, settings, messages)
    messages = [m for m in messages if not m.startswith(_IGNORED)]
    threads = _engine_threads(settings["threads"])
    curves = _curve_tables()
    # One block for every value: base, then each scenario (see Book.price_moved).
    values = np.full((1 + len(scenarios), book.n), np.nan)
    statuses = np.empty((1 + len(scenarios), book.n), dtype=np.int32)
    failed = {i: text for i, text in enumerate(book.errors) if text}
    failed.update(book.price_first(values[0], statuses[0], checks=settings["checks"], threads=threads,
                                   on_warning=messages.append))
    status, unmoved = statuses[0], statuses[0] != 0
    values[1:], statuses[1:] = values[0], status  # rows taking no curve keep their base
    errs = book.price_moved(values[1:], statuses[1:], [lambda name, key, p, s=s: s.moved(key, p) if name in curves
                                                       else p for s in scenarios],
                            checks=settings["checks"], threads=threads, only_tables=curves, on_warning=messages.append)
    # A row that failed unmoved is not repriced into a value; one failing only under a scenario
    # takes its status (the first that failed), and its error names the scenario.
    values[1:, unmoved] = np.nan
    status = status.copy()
    for k, s in enumerate(scenarios, start=1):
        for i in np.flatnonzero((statuses[k] != 0) & (status == 0)):
            status[i], failed[i] = statuses[k, i], f"scenario {s.name}: {errs[k - 1].get(i, '')}"
    ids = part["id"].to_numpy() if "id" in part.columns and (settings["ids"] or settings["output"]) else None
    out = (values, status, failed, part.index, ids)
    if settings["output"] is not None:
        out = _scenario_frame([s.name for s in scenarios], *out)
    return _deliver(out, number, dict(settings, first_rows=None)), messages, set(book.ignored)


def _risk_task(part, number, settings, quote, measures):
    """The partition's risk, as risk_book returns it: each function's rows measured by
    zelt.risk in batches of rows sharing their tables and valuation date."""
    messages = []
    book = _read(part, settings, messages)
    messages = [m for m in messages if not m.startswith(_IGNORED)]
    threads = _engine_threads(settings["threads"]) or 0
    names = [*(measures or _risk_columns(False)), *(["implied_volatility"] if quote is not None else [])]
    values = {m: np.full(book.n, np.nan) for m in names}
    statuses, errors = book.statuses.copy(), list(book.errors)
    prices = None
    if quote is not None:
        column = {str(c).strip().lower(): c for c in part.columns}.get(quote)
        prices = _numbers(part[column]) if column is not None else np.full(book.n, np.nan)
    for g in book.groups:
        if g.info.display:
            for i in g.index:
                statuses[i], errors[i] = REFUSED, f"{g.info.name} draws a tree and has no price to bump"
            continue
        for rows, today, tables in _risk_batches(book, g):
            _measure_rows(g, rows, today, tables, threads, prices, values, statuses, errors)
    out = part[[c for c in ("id",) if c in part.columns]].copy()
    out["function"] = part[_key_column(part)].to_numpy()
    dates, inverse = np.unique(book.row_today, return_inverse=True)
    out["today"] = np.array([_iso(int(c)) for c in dates], dtype=object)[inverse] if book.n else []
    out["status"], out["error"] = statuses, errors
    for m in names:
        out[m] = values[m]
    return _deliver(out, number, dict(settings, first_rows=None)), messages, set(book.ignored)


def _numbers(column):
    """A column's cells as doubles, NaN where a cell is blank or not a number."""
    import pandas as pd
    return pd.to_numeric(column, errors="coerce").to_numpy(dtype=np.float64)


def _key_column(frame):
    return "function" if "function" in frame.columns else "command"


def _risk_columns(with_quote):
    """The measures risk_book may write, in zelt.risk's order, then the implied volatility."""
    from .risk import _greeks
    return [*(m for m, _ in _greeks()), *(["implied_volatility"] if with_quote else [])]


def _risk_batches(book, g):
    """(positions in the group, valuation date, {table: points}) for each set of the group's
    rows that share their tables and date: zelt.risk takes one table and one date a call."""
    codes = np.stack([book.row_today[g.index].astype(np.int64)] + [c for _, c in g.tables.values()])
    keys, batch = np.unique(codes, axis=1, return_inverse=True)
    batch = batch.reshape(-1)
    for k in range(keys.shape[1]):
        tables = {}
        for (name, (distinct, _)), code in zip(g.tables.items(), keys[1:, k]):
            if code >= 0:
                tables[name] = distinct[code][1]
        yield np.flatnonzero(batch == k), int(keys[0, k]), tables


def _implied_argument(function):
    """The volatility argument the implied volatility of function solves for (the catalog's;
    yield_volatility for black_bond_option), None where it has none."""
    from . import CATALOG
    return next(m for m in CATALOG["measures"] if m["name"] == "implied_volatility")["solves"].get(function)


def _measure_rows(g, rows, today, tables, threads, prices, values, statuses, errors):
    """The bumped measures (and, with prices, the implied volatility) of a batch of a group's
    rows into values; a batch the risk library refuses as a whole fails each of its rows."""
    from .risk import implied_volatility, risk
    from ._errors import ZeltError, status_message

    index = g.index[rows]
    arguments = {a.name: g.cols[a.name][rows] for a in g.info.arguments}
    try:
        # Every measure that applies to the function (zelt.risk knows which), those asked kept.
        got = risk(g.info.name, today=_iso(today), threads=threads, errors="nan", **arguments, **tables)
    except (ZeltError, ValueError, TypeError) as e:
        statuses[index], failed = REFUSED, str(e)
        for i in index:
            errors[i] = failed
        return
    for m, v in got._asdict().items():
        if m in values:
            values[m][index] = v
    solved_for = _implied_argument(g.info.name)
    if prices is None or solved_for is None:
        return
    asked = ~np.isnan(prices[index])
    if not asked.any():
        return
    without = {k: v[asked] for k, v in arguments.items() if k != solved_for}
    try:
        solved = implied_volatility(g.info.name, prices[index][asked], today=_iso(today), threads=threads, full=True,
                                    errors="nan", **without, **tables)
    except (ZeltError, ValueError, TypeError) as e:
        for i in index[asked]:
            errors[i] = f"implied_volatility: {e}"
        return
    values["implied_volatility"][index[asked]] = np.where(solved.status == 0, solved.volatility, np.nan)
    for i, status in zip(index[asked], solved.status):
        if status != 0 and statuses[i] == 0:  # the row's measures stand; its volatility did not solve
            statuses[i] = status
            errors[i] = f"implied_volatility: {status_message(int(status))}"


def _scenario_frame(names, values, status, failed, index, ids):
    """A partition's (or the run's) scenario results as the frame price_scenarios returns. The
    values array (base then each scenario, over the rows) becomes the frame's block of numbers
    as it is, without a copy."""
    import pandas as pd

    out = pd.DataFrame(values.T, columns=["base", *names], index=index, copy=False)
    if ids is not None:
        out.insert(0, "id", ids)
    error = np.full(len(status), "", dtype=object)
    for i, text in failed.items():
        error[i] = text
    out["status"], out["error"] = status, error
    return out


def _curve_tables():
    from . import FUNCTIONS
    return sorted({t.name for f in FUNCTIONS.values() for t in f.info.tables if t.name.startswith("zero_")})


# ---- The run ------------------------------------------------------------------------------------

def _table_cells(frame_columns):
    """The book's columns that hold tables (curve, zero_curve, dividends, ...)."""
    from . import FUNCTIONS
    aliases = set()
    for f in FUNCTIONS.values():
        for alias, (target, _) in _column_names(f.info).items():
            if target in {t.name for t in f.info.tables}:
                aliases.add(alias)
    return [c for c in frame_columns if _header_name(c) in aliases]


def _named_tables(names, directory, tables):
    """{cell text: points} for every text a table cell of the book holds: from `tables`, else
    read from the file it names (relative to directory). A file that cannot be read is left to
    the rows naming it, which fail with the reason."""
    out = {str(k).strip(): np.asarray(v, dtype=np.float64).reshape(-1, 2) for k, v in (tables or {}).items()}
    for name in names:
        name = name.strip()
        if name and name not in out:
            try:
                out[name] = _read_table_file(os.path.join(directory, name))
            except (OSError, _Cell):
                pass  # the rows naming it fail with the reason (the worker tries the file itself)
    return out


def _partition_starts(n, threads):
    """The first row of each partition of n rows on a cluster of that many threads. A wave of
    one partition per thread is at most PARTITION_ROWS rows each; the first wave is cut in
    quarters, so that every thread has work soon (the partitions are packed and sent one by
    one); after it each partition takes the rows left over the threads, between a wave's and
    an eighth of one (guided self-scheduling, Polychronopoulos and Kuck 1987), so that the
    threads, each fed as it finishes, finish close together however their speeds differ."""
    waves = max(1, -(-n // (PARTITION_ROWS * threads)))
    rows = max(1, -(-n // (waves * threads)))
    starts, at = [], 0
    for _ in range(threads):
        if at >= n:
            break
        starts.append(at)
        at += max(1, -(-rows // 4))
    while at < n:
        starts.append(at)
        at += min(rows, max(-(-rows // 8), -(-(n - at) // threads)))
    return starts or [0]


def _partitions(book, partition_rows, threads):
    """[(partition or future of one)], table texts, whether the result takes a fresh index, and
    the pandas frame of the partitions (None for a Dask DataFrame). partition_rows None: see
    _partition_starts (PARTITION_ROWS here, without a cluster)."""
    import pandas as pd

    def starts(n):
        rows = PARTITION_ROWS if partition_rows is None else int(partition_rows)
        if partition_rows is None and threads is not None:
            return _partition_starts(n, threads)
        return list(range(0, max(n, 1), rows))

    if isinstance(book, (str, os.PathLike)):
        book = pd.read_csv(book, dtype={"id": str})  # an id as written, not read as a number
    if isinstance(book, pd.DataFrame):
        cells = _table_cells(book.columns)
        texts = set()
        for c in cells:
            values = book[c].to_numpy().tolist()
            try:
                values = set(values)  # hashing the cells once is the quickest way to their distinct texts
            except TypeError:  # a cell of (x, y) pairs
                pass
            texts |= {v for v in values if isinstance(v, str)}
        first = starts(len(book))
        return [book.iloc[a:b] for a, b in zip(first, first[1:] + [max(len(book), 1)])], texts, False, book
    try:
        import dask.dataframe as dd
    except ImportError:
        dd = None
    if dd is not None and isinstance(book, dd.DataFrame):
        cells = _table_cells(book.columns)
        texts = set()
        for c in cells:
            texts |= {v for v in book[c].dropna().unique().compute().tolist() if isinstance(v, str)}
        return book.to_delayed(), texts, True, None
    raise TypeError(f"the book is a pandas or Dask DataFrame or a CSV path, not {type(book).__name__}")


def _run(client, book, task, extra, *, today, checks, threads, directory, tables, partition_rows, output,
         progress, assemble, compact=False, output_format="frame"):
    import pandas as pd

    if today is None:
        today = datetime.date.today()  # read once, here: every partition prices as of the same date
    if directory is None:
        directory = os.path.dirname(os.path.abspath(book)) if isinstance(book, (str, os.PathLike)) else os.getcwd()
    cluster_threads = None if client is None else max(1, sum(client.nthreads().values()))
    parts, texts, fresh_index, frame = _partitions(book, partition_rows, cluster_threads)
    named = _named_tables(sorted(texts), directory, tables)
    if output is not None:
        output = os.path.abspath(output)
        os.makedirs(output, exist_ok=True)
    # ids: the partitions' ids come back with their results only when this process has no rows
    # of its own (a Dask DataFrame's).
    settings = dict(today=today, checks=checks, threads=threads, directory=directory, output=output,
                    ids=fresh_index)
    if output_format not in ("frame", "book"):
        raise ValueError(f"output_format must be 'frame' or 'book', not {output_format!r}")
    if output_format == "book" and output is not None:
        if fresh_index:
            raise ValueError("output_format='book' numbers the lines of a pandas or CSV book, not a Dask DataFrame")
        settings["first_rows"] = np.cumsum([0] + [len(p) for p in parts[:-1]]).tolist()
    if client is None:
        settings["tables"] = named
        done = []
        for number, part in enumerate(parts):
            part = part.compute() if hasattr(part, "compute") else part
            done.append(task(part, number, settings, *extra))
            if progress:
                progress(number + 1, len(parts))
    else:
        # The tables and scenarios go to every worker once; each partition is a task of its own.
        # Each goes as one piece (scatter would send a dict's values, or a list's items, under
        # keys of their own: a dict's keys would clash with the next run's).
        settings["tables"], *extra = client.scatter([named, *extra], broadcast=True, hash=False)
        if fresh_index:
            # A Dask DataFrame's partitions are computed on the cluster: each task takes its
            # partition from there (computed again by Dask when lost with a worker).
            from distributed import as_completed
            futures = _map(client, task, client.compute(parts), list(range(len(parts))), settings, extra)
            done = _collect(client, as_completed(futures), {f.key: i for i, f in enumerate(futures)}, len(futures),
                            progress)
        else:
            sent = parts
            if compact:
                ends = np.cumsum([len(p) for p in parts])
                starts, cut = ends - [len(p) for p in parts], _sender(frame, output is not None)
                sent = [cut(a, b) for a, b in zip(starts, ends)]
            take = getattr(assemble, "take", None) if output is None else None
            if take is not None:
                assemble.start([len(p) for p in parts], frame)
            done = _run_held(client, task, sent, settings, extra, progress, take)
    seen = set()
    for _, messages, _ in done:
        for m in messages:
            if m not in seen:
                seen.add(m)
                warnings.warn(ZeltWarning(m), stacklevel=3)
    results = [r for r, _, _ in done]
    if done and set.intersection(*[i for _, _, i in done]):
        ignored = set.intersection(*[i for _, _, i in done])
        warnings.warn(ZeltWarning(_IGNORED + ", ".join(sorted(ignored)) if output is not None or fresh_index
                                  else _IGNORED + ", ".join(str(c) for c in parts[0].columns if str(c) in ignored)),
                      stacklevel=3)
    if output is not None:
        return pd.DataFrame({"file": [os.path.join(output, f"part-{i:05d}.csv") for i in range(len(results))],
                             "rows": results})
    if not results:
        return pd.DataFrame()
    return assemble(results, None if fresh_index else parts)


def _book_frame(results, parts):
    import pandas as pd

    out = pd.concat(results)
    return out.reset_index(drop=True) if parts is None else out


class _ScenariosFrame:
    """The assembly of the partitions' scenario arrays (see _scenario_task) into one frame, in
    the book's order: the ids and index from the client's own partitions when it has them.
    Given the partitions' row counts first (start), each result is copied into the run's one
    block of values as it arrives (take), while the others are still priced, so that nothing
    of the book's size is left to join when the last comes back."""

    def __init__(self, names):
        self.names, self.block = names, None

    def start(self, sizes, frame):
        """sizes: the partitions' rows; frame: the book they cut in order (its index and ids)."""
        self.frame = frame
        ends = np.cumsum(sizes, dtype=np.int64)
        self.starts = ends - np.asarray(sizes, dtype=np.int64)
        self.block = (np.empty((1 + len(self.names), int(ends[-1]) if len(ends) else 0)),
                      np.empty(int(ends[-1]) if len(ends) else 0, dtype=np.int32))

    def take(self, number, result):
        values, status, failed = result[:3]
        a = int(self.starts[number])
        self.block[0][:, a:a + values.shape[1]] = values
        self.block[1][a:a + len(status)] = status
        return None, len(status), {a + i: text for i, text in failed.items()}

    def __call__(self, results, parts):
        import pandas as pd

        failed = {}
        if self.block is not None:  # taken in as they came: rows already numbered in the book
            values, status = self.block
            for r in results:
                failed.update(r[2])
            index = self.frame.index
            ids = self.frame["id"].to_numpy() if "id" in self.frame.columns else None
            return _scenario_frame(self.names, values, status, failed, index, ids)
        values = np.concatenate([r[0] for r in results], axis=1)
        status = np.concatenate([r[1] for r in results])
        start = 0
        for r in results:
            failed.update({start + i: text for i, text in r[2].items()})
            start += len(r[1])
        if parts is None:
            index = pd.RangeIndex(len(status))
            ids = np.concatenate([r[4] for r in results]) if results[0][4] is not None else None
        else:
            index = parts[0].index.append([p.index for p in parts[1:]]) if len(parts) > 1 else parts[0].index
            ids = (np.concatenate([p["id"].to_numpy() for p in parts]) if "id" in parts[0].columns else None)
        return _scenario_frame(self.names, values, status, failed, index, ids)


class _Columns:
    """A partition as it travels to a worker: its index and its columns, each as an array (a
    column of numbers as it is, sent as its bytes; text of few distinct values as small codes
    into them, not a string object per cell to pickle). frame() is the partition again."""

    def __init__(self, names, index, columns):
        self.names, self.index, self.columns = names, index, columns  # columns: [(values, distinct or None)]

    def __sizeof__(self):  # what Dask counts for it (sys.getsizeof): its arrays' bytes
        return sum(getattr(v, "nbytes", 8 * len(v)) for v, _ in self.columns) + 64

    def frame(self):
        import pandas as pd
        out = pd.DataFrame({j: values if distinct is None else pd.Categorical.from_codes(values, distinct)
                            for j, (values, distinct) in enumerate(self.columns)}, index=self.index)
        out.columns = pd.Index(self.names, dtype=object) if self.names else out.columns
        return out


def _sender(book, keep_id):
    """part(a, b): rows a to b of a pandas book as they travel to a worker for scenarios
    (whose source columns do not come back): without the ids (this process keeps them)
    unless keep_id, and its text columns of few distinct values (at most one a 16 rows, in
    its first rows as in all) as small codes into them: slices of the book's arrays, coded as
    each partition is sent."""
    import pandas as pd

    names = [c for c in book.columns if keep_id or str(c) != "id"]
    arrays = [book[c].array if isinstance(book[c].dtype, pd.api.extensions.ExtensionDtype) else book[c].to_numpy()
              for c in names]
    index = book.index

    def part(a, b):
        columns = []
        for values in arrays:
            v = values[a:b]
            if v.dtype == object and len(v) >= 64:
                try:
                    few = len(pd.unique(v[:2048])) <= min(len(v), 2048) // 16
                    codes, distinct = pd.factorize(v, use_na_sentinel=True) if few else (None, v)
                except TypeError:  # unhashable cells (lists of pairs) stay as they are
                    codes, distinct = None, v
                if len(distinct) <= len(v) // 16:
                    columns.append((codes.astype(np.min_scalar_type(-max(len(distinct), 1))), distinct))
                    continue
            columns.append((v, None))
        return _Columns(names, index[a:b], columns)
    return part


_RETRIES = 2  # reruns of a task that raised (a worker's passing failure, e.g. a full disk under --output)
_SENDS = 4  # sends of one partition before a run whose workers keep dying gives up


def _map(client, task, parts, numbers, settings, extra):
    """One Dask task a partition (Dask's priorities run the first submitted first)."""
    return client.map(task, parts, numbers, *[[x] * len(numbers) for x in (settings, *extra)], pure=False,
                      retries=_RETRIES)


def _run_held(client, task, parts, settings, extra, progress, take=None):
    """The results of task over the partitions this process holds, in their order. Each
    partition is scattered straight to a worker (Dask deals them over the workers by their
    threads) and its task runs there; Dask moves a waiting task to an idle worker (work
    stealing) and retries a task that raised. The first partitions go one a thread, the rest
    then at once, so that the workers start while the rest is sent. A partition lost with its
    worker (its task cancelled, since its data went with it) is scattered again to the workers
    that remain: Dask cannot compute again data it was given, not computed."""
    from distributed import as_completed

    threads = max(1, sum(client.nthreads().values()))
    number, sends = {}, collections.Counter()
    pending = as_completed()

    def send(numbers):
        for i in numbers:
            if sends[i] >= _SENDS:
                raise RuntimeError(f"partition {i} was lost with its worker {_SENDS} times")
        held = client.scatter([parts[i] for i in numbers], direct=True, hash=False)
        for i, future in zip(numbers, _map(client, task, held, numbers, settings, extra)):
            number[future.key] = i
            sends[i] += 1
            pending.add(future)

    every = list(range(len(parts)))
    send(every[:threads])
    if every[threads:]:
        send(every[threads:])
    return _collect(client, pending, number, len(parts), progress, take, send)


def _collect(client, pending, number, total, progress, take=None, send=None):
    """The results of the futures of as_completed pending, by number[key] in the book's order,
    fetched as they finish (so that the transfers overlap the tasks still running) straight
    from the workers (not relayed by the scheduler), each kept as take(i, result) makes it when
    given (the run's assembly taking it in as it comes). A future cancelled with its worker is
    sent again by send([i]) (held partitions); a result computed by Dask that is lost with its
    worker Dask computes again."""
    from distributed import CancelledError

    done = [None] * total
    count = 0
    for batch in pending.batches():
        gone = [f.status == "cancelled" for f in batch]  # read once: it may change meanwhile
        lost = [f for f, g in zip(batch, gone) if g]
        finished = [f for f, g in zip(batch, gone) if not g]
        try:
            results = client.gather(finished, direct=True)
        except CancelledError:  # one lost meanwhile: one by one
            results = []
            for f in finished:
                try:
                    results.append(client.gather(f, direct=True))
                except CancelledError:
                    results.append(f)
        for f, result in zip(finished, results):
            if result is f:
                lost.append(f)
                continue
            i = number.pop(f.key)
            done[i] = result if take is None else (take(i, result[0]), *result[1:])
            count += 1
            if progress:
                progress(count, total)
        if lost:
            if send is None:
                raise CancelledError(lost[0].key)
            send([number.pop(f.key) for f in lost])
    return done


def price_book(client, book, *, today=None, checks=True, threads=None, directory=None, tables=None,
               partition_rows=None, output=None, output_format="frame", progress=None):
    """zelt.price_book over a cluster (client: a distributed.Client, or None for here): the same
    frame, in the book's order (a Dask DataFrame's rows numbered afresh), or with output=DIR a
    frame of the files written (file, rows), each the partition's frame (output_format="frame")
    or its rows as `zelt book` writes them, lines numbered in the book ("book"; see
    zelt._book.book_csv). directory: where table files are (default: the CSV book's own, else the
    working directory); tables: {name: (x, y) pairs} for cells naming them. threads: engine
    threads per partition (default: see _engine_threads). progress(done, total) is called as
    partitions finish."""
    return _run(client, book, _book_task, (), today=today, checks=checks, threads=threads, directory=directory,
                tables=tables, partition_rows=partition_rows, output=output, progress=progress,
                assemble=_book_frame, output_format=output_format)


def price_scenarios(client, book, scenarios, *, today=None, checks=True, threads=None, directory=None, tables=None,
                    partition_rows=None, output=None, progress=None):
    """The book's first result (price or value) per row unmoved (`base`) and under each
    scenario (a column named after it), with the book's `id` when it has one, `status` (the
    first failure: unmoved, else in a scenario) and `error` ("scenario NAME: ..." when it failed
    only there). scenarios: Scenario values (parallel, shifts, curve, read_scenarios) or plain
    numbers (parallel shifts). Other arguments as price_book."""
    scenarios = _scenario_list(scenarios)
    return _run(client, book, _scenario_task, (scenarios,), today=today, checks=checks, threads=threads,
                directory=directory, tables=tables, partition_rows=partition_rows, output=output,
                progress=progress, assemble=_ScenariosFrame([s.name for s in scenarios]), compact=True)


def risk_book(client, book, *, measures=None, quote=None, today=None, threads=None, directory=None, tables=None,
              partition_rows=None, output=None, progress=None):
    """Each row's sensitivities by zelt.risk over a cluster (client None: here), read and cut
    into partitions as price_book's: `id` (when the book has one), `function` (the row's
    function cell), `today`, `status`, `error`, then price, delta, gamma, vega (per volatility
    point), rho and dv01 (per basis point), theta (per calendar day), NaN where the measure
    does not apply to the row's function (dv01: the functions on a zero curve), each bumped as
    zelt.risk.risk bumps it; measures names some of them. With quote (the name of a column of
    the book holding each row's market price), `implied_volatility` too: the volatility at
    which the row prices at its quote (the functions that take a volatility, the catalog's
    implied_volatility measure says which; a blank quote is not solved), a row whose volatility did not solve taking that status and error."""
    if measures is not None:
        unknown = sorted(set(measures) - set(_risk_columns(False)))
        if unknown:
            raise ValueError(f"unknown measure {unknown[0]!r} (one of {', '.join(_risk_columns(False))})")
        measures = list(measures)
    quote = None if quote is None else str(quote).strip().lower()
    return _run(client, book, _risk_task, (quote, measures), today=today, checks=True, threads=threads,
                directory=directory, tables=tables, partition_rows=partition_rows, output=output, progress=progress,
                assemble=_book_frame)


# ---- Command line -------------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(prog="zelt-dask", description="Price a book, a book under curve "
                                     "scenarios, or a book's risk, on a Dask cluster")
    commands = parser.add_subparsers(dest="command", required=True)
    what = {"book": "price a book", "scenarios": "a book under curve scenarios",
            "risk": "each row's sensitivities, and with --quote its implied volatility"}
    for name in ("book", "scenarios", "risk"):
        p = commands.add_parser(name, help=what[name])
        p.add_argument("book", help="the book: a CSV file")
        if name == "scenarios":
            p.add_argument("scenarios", help="the scenarios: a CSV file (see zelt.distributed.read_scenarios)")
        if name == "risk":
            p.add_argument("--quote", help="the book's column of market prices, for each row's implied volatility")
            p.add_argument("--measures", help="some of " + ", ".join(_risk_columns(False)) + ", comma-separated "
                           "(default: every one that applies)")
        p.add_argument("--scheduler", help="the scheduler's address (tcp://HOST:8786); none: price here")
        p.add_argument("--today", help="the valuation date YYYY-MM-DD (default: today's local date)")
        p.add_argument("--output", help="write each partition to DIR/part-NNNNN.csv instead of one CSV on "
                                        "standard output (DIR must be visible to the workers)")
        p.add_argument("--partition-rows", type=int, help="rows per task (default: at most "
                       f"{PARTITION_ROWS}, as many tasks as a multiple of the cluster's threads)")
        p.add_argument("--threads", type=int, help="engine threads per task")
        p.add_argument("--quiet", action="store_true", help="no progress on standard error")
    args = parser.parse_args(argv)
    if args.partition_rows is not None and args.partition_rows < 1:
        parser.error("--partition-rows must be at least 1")
    client = None
    if args.scheduler:
        from distributed import Client
        try:
            client = Client(args.scheduler, timeout="20s")
        except (OSError, TimeoutError) as e:
            print(f"zelt-dask: cannot reach the scheduler {args.scheduler}: {e}", file=sys.stderr)
            return 2

    def progress(done, total):
        print(f"\rzelt-dask: {done}/{total} partitions", end="\n" if done == total else "", file=sys.stderr)

    common = dict(today=args.today, threads=args.threads, partition_rows=args.partition_rows, output=args.output,
                  progress=None if args.quiet else progress)
    try:
        if args.command == "book":
            out = price_book(client, args.book, output_format="book", **common)
        elif args.command == "risk":
            measures = None if args.measures is None else [m.strip() for m in args.measures.split(",")]
            out = risk_book(client, args.book, quote=args.quote, measures=measures, **common)
        else:
            out = price_scenarios(client, args.book, read_scenarios(args.scenarios), **common)
    except (OSError, ValueError, TypeError) as e:
        print(f"zelt-dask: {e}", file=sys.stderr)
        return 2
    except Exception as e:  # noqa: BLE001 - the cluster's own failures, e.g. a worker without zelt
        print(f"zelt-dask: the cluster failed the run: {type(e).__name__}: {e}", file=sys.stderr)
        return 2
    finally:
        if client is not None:
            client.close()
    try:
        if args.command == "book" and not args.output:
            sys.stdout.write(book_csv(out))  # as the command line's book writes it
        else:
            out.to_csv(sys.stdout, index=False)
        sys.stdout.flush()
    except BrokenPipeError:  # a reader that stopped early (| head): not a failure of the run
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    failed = 0 if args.output else int((out["status"] != 0).sum())
    if failed:
        print(f"zelt-dask: {failed} row(s) failed (see their status and "
              f"{'message' if args.command == 'book' else 'error'})", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
