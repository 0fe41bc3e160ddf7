"""zelt.price_book: a pandas DataFrame of rows of any functions, priced one engine call per
function present, as of one valuation date (or a `today` column); book_csv writes the priced
book as the command line's `zelt book` does."""

import datetime
import functools
import math
import os
import re
import warnings

import numpy as np

from ._errors import ZeltWarning
from ._functions import FLAG, INT32_MAX, INT32_MIN, NUMBER, CHOICE, _date_code, price_columns
from ._library import REFUSED, WARNING

# A priced book's result columns, in the order every route writes them (the command line's).
RESULTS = ("price", "value", "delta", "gamma", "vega", "theta", "rho")


def _missing(v):
    return v is None or (isinstance(v, float) and math.isnan(v)) or (isinstance(v, str) and not v.strip()) or (
        v is not None and type(v).__name__ in ("NAType", "NaTType"))


@functools.lru_cache(maxsize=None)
def _cell_words():
    """(true words, false words): what a flag's cell may hold besides the flag's own on and off
    words, lower case (the catalog's)."""
    from . import CATALOG
    return frozenset(CATALOG["cell"]["true"]), frozenset(CATALOG["cell"]["false"])


def _header_name(column):
    """A header as the catalog reads it: trimmed, lower-cased, a dash read as '_'."""
    return str(column).strip().lower().replace("-", "_")


@functools.lru_cache(maxsize=None)
def _names_of(function):
    """{header name (see _header_name): (argument or table, negated)} of a function: its own
    names and the catalog's aliases of them (call for is_call, curve for zero_curve, ...); a
    negated alias (put, floor, ...) is a flag's column read the other way."""
    from . import CATALOG, FUNCTIONS
    info = FUNCTIONS[function].info
    own = [a.name for a in info.arguments] + [t.name for t in info.tables]
    names = {n: (n, False) for n in own}
    for alias, entry in CATALOG["aliases"].items():
        target = next((n for n in entry["names"] if n in own), None)
        if target is not None:
            names.setdefault(alias, (target, bool(entry["negated"])))
    return names


def _column_names(info):
    return _names_of(info.name)


class _Cell(Exception):
    pass


def _convert(a, v):
    """One cell for argument a as the engine's number, or raises _Cell with the reason."""
    if isinstance(v, (bool, np.bool_)):
        if a.kind == FLAG:
            return int(v)
        raise _Cell(f"{a.name} must be {'a number' if a.kind == NUMBER else 'an integer'}, not {v!r}")
    if isinstance(v, str):
        text = v.strip()
        if a.kind == FLAG:
            low = text.lower()
            true, false = _cell_words()
            if low in true or low == a.entry_on:
                return 1
            if low in false or low == a.entry_off:
                return 0
            raise _Cell(f"{a.name} must be 1 or 0 ({a.entry_on or 'on'} or {a.entry_off or 'off'}), not {v!r}")
        if a.kind == CHOICE and text in a.choices:
            return a.choices[text]
        try:
            v = float(text) if a.kind == NUMBER else (int(text) if text.lstrip("+-").isdigit() else float(text))
        except ValueError:
            raise _Cell(f"{a.name} is not {'a number' if a.kind == NUMBER else 'an integer'}: {v!r}") from None
    if a.kind == NUMBER:
        try:
            return float(v)
        except (TypeError, ValueError):
            raise _Cell(f"{a.name} is not a number: {v!r}") from None
    try:
        f = float(v)
    except (TypeError, ValueError):
        raise _Cell(f"{a.name} is not an integer: {v!r}") from None
    if not f.is_integer():  # a column with blanks reads as floats: 50.0 is the integer 50
        raise _Cell(f"{a.name} must be an integer, not {v!r}")
    i = int(f)
    if a.kind == FLAG and i not in (0, 1):
        raise _Cell(f"{a.name} must be 1 or 0, not {v!r}")
    if a.kind == CHOICE and i not in a.codes:
        raise _Cell(f"{a.name} must be one of {', '.join(a.choices)}, not {v!r}")
    if not INT32_MIN <= i <= INT32_MAX:
        raise _Cell(f"{a.name} must fit in a 32-bit integer, not {v!r}")
    return i


def _read_column(a, values, out, given, ok, reasons):
    """Reads one argument's cells into out (given: which were not blank); a bad cell marks its
    row. Numeric columns are read as arrays; cells of other types one by one."""
    bad = None
    if values.dtype.kind == "b" and a.kind == FLAG:
        out[:] = values
        given[:] = True
        return
    if values.dtype.kind in "fiu":
        present = ~np.isnan(values) if values.dtype.kind == "f" else np.ones(len(values), dtype=bool)
        v = values[present]
        if a.is_int:
            fits = (v == np.floor(v)) & (v >= INT32_MIN) & (v <= INT32_MAX)
            if a.kind == FLAG:
                fits &= (v == 0) | (v == 1)
            elif a.kind == CHOICE:
                fits &= np.isin(v, sorted(a.codes))
            good = np.flatnonzero(present)[fits]
            out[good] = v[fits].astype(np.int32)
            bad = np.flatnonzero(present)[~fits]
        else:
            good = np.flatnonzero(present)
            out[good] = v
        given[good] = True
        cells = bad if bad is not None else ()
    else:
        cells = range(len(values))
        if len(values) >= 64:
            # Text cells (a choice's word, a flag's) repeat: each distinct cell is read once.
            import pandas as pd
            try:
                codes, uniques = pd.factorize(values, use_na_sentinel=True)
            except TypeError:  # unhashable cells: one by one
                codes, uniques = None, ()
            uniques = list(uniques)
            # Only text is read by distinct cell: a number and a bool that compare equal (1 and
            # True) would fall together, and they read differently.
            if (codes is not None and len(uniques) <= len(values) // 8
                    and all(isinstance(u, str) for u in uniques)):
                rows = np.argsort(codes, kind="stable")
                ends = np.searchsorted(codes[rows], np.arange(len(uniques) + 1))
                for u, v in enumerate(uniques):
                    if _missing(v):
                        continue
                    these = rows[ends[u]:ends[u + 1]]
                    try:
                        out[these] = _convert(a, v)
                        given[these] = True
                    except _Cell as e:
                        for j in these:
                            if ok[j]:
                                ok[j], reasons[j] = False, str(e)
                return
    for j in cells:
        v = values[j]
        if _missing(v):
            continue
        try:
            out[j] = _convert(a, v.item() if isinstance(v, np.generic) else v)
            given[j] = True
        except _Cell as e:
            if ok[j]:
                ok[j], reasons[j] = False, str(e)


def _read_table_file(path):
    rows = []
    with open(path, encoding="utf-8-sig", newline="") as f:
        for number, line in enumerate(f, start=1):
            fields = [x.strip() for x in line.strip().split(",")]
            if not line.strip():
                continue
            try:
                x, y = (float(v) for v in fields[:2])
                if len(fields) != 2:
                    raise ValueError
            except ValueError:
                if number == 1 and not rows:
                    continue  # a header
                raise _Cell(f"{path}: line {number} is not a pair of numbers") from None
            rows.append((x, y))
    return np.array(rows, dtype=np.float64).reshape(-1, 2)


def _table_points(t, v, directory, cache, tables=None):
    if isinstance(v, str):
        if tables is not None and v.strip() in tables:
            return tables[v.strip()]
        path = os.path.join(directory, v.strip())
        if path not in cache:
            try:
                cache[path] = _read_table_file(path)
            except OSError as e:
                cache[path] = _Cell(f"{t.name}: cannot read {path}: {e.strerror}")
        got = cache[path]
        if isinstance(got, _Cell):
            raise got
        return got
    try:
        return t.points("price_book", v)
    except TypeError as e:
        raise _Cell(str(e).replace("price_book: ", "")) from None


def price_book(frame, *, today=None, checks=True, threads=None, directory=None, tables=None, exact=False):
    """Prices every row of a pandas DataFrame and returns a copy of it with the results.

    Each row names its function in a `function` column (black_scholes, ...) or a `command`
    column (black-scholes, ...: the command line's names); the other columns are the
    functions' arguments by name (also with '-' for '_', a flag's word such as `call` for
    is_call, and `curve` for zero_curve). A blank cell takes the argument's default. A table
    cell holds (x, y) pairs, or the name of a CSV file of them (relative to `directory`,
    default the working directory, or a key of `tables`: {name: (x, y) pairs}). Columns no row's function takes are ignored, with one
    warning naming them; an optional `today` column gives a row's valuation date. As on the
    command line, a bond_price row with a true `dirty` cell is priced by bond_price2 with its
    dirty-price flag.

    The result has the frame's columns followed by `today` (the valuation date each row was
    priced as of), every result the functions give (price, delta, ..., NaN where a function
    has no such result or the row failed), `status` (0, the export's failure status, or -100
    when the row was refused before pricing) and `error` (empty, or what went wrong, naming
    the column). A bad row never stops the others. exact=True prices every row in the
    engine's exact mode (see help(zelt)).
    """
    book = read_book(frame, today=today, directory=directory, tables=tables, stacklevel=3)
    return book.frame(*book.price(checks=checks, threads=threads, stacklevel=3, exact=exact))


class Book:
    """A frame read for the engine once: each function's rows as engine columns, and each row's
    tables as an index into the distinct tables its column names. price() prices it, and may
    replace the tables (a curve scenario) without reading the frame again."""

    def __init__(self, frame, n, row_today, statuses, errors, groups):
        self.source = frame
        self.n = n
        self.row_today = row_today
        self.statuses = statuses  # rows refused while reading (-100) or 0
        self.errors = errors
        self.groups = groups

    def price(self, *, checks=True, threads=None, tables=None, only_tables=(), on_warning=None, stacklevel=2,
              exact=False):
        """(results {name: array over the rows}, statuses, errors). tables(table name, key,
        points) -> points replaces each distinct table (key: the cell's text, None for pairs
        given in the cell); with only_tables, only the groups that take such a table are priced
        (the others' results are left NaN and their statuses 0). Warnings go to
        on_warning(text) when it is given (a thread-safe channel), else to warnings.warn."""
        statuses = self.statuses.copy()
        errors = list(self.errors)
        results = {r: np.full(self.n, np.nan) for r in RESULTS}
        for g in self.groups:
            if only_tables and not any(t in g.tables for t in only_tables):
                continue
            if g.index.size:
                g.price(self, checks, threads, tables, results, statuses, errors, on_warning, stacklevel + 1,
                        exact=exact)
        return results, statuses, errors

    def price_first(self, out, statuses, *, checks=True, threads=None, tables=None, only_tables=(),
                    on_warning=None):
        """Prices as price() does, keeping only each row's first result (its price or value),
        written into out (n values; the rows of groups not priced keep theirs), and each row's
        status into statuses (n; rows refused when read keep theirs). Returns {row: error} of
        the rows that failed in pricing. Nothing of the book's length is allocated, so that a
        book priced again and again (curve scenarios) reuses its arrays: in a process of many
        threads each large allocation is a mapping of fresh pages, and its release stops every
        thread of the process (the allocator returns large blocks at once on a Dask worker)."""
        statuses[:] = self.statuses
        errors = {}
        for g in self.groups:
            if isinstance(g, _DisplayGroup):
                for i in g.index:
                    statuses[i], errors[i] = REFUSED, f"{g.info.name} draws a tree and is not priced under scenarios"
                continue
            if g.index.size and (not only_tables or any(t in g.tables for t in only_tables)):
                g.price(self, checks, threads, tables, {g.info.results[0]: out}, statuses, errors, on_warning, 3,
                        reuse=True)
        return errors

    def price_moved(self, out, statuses, moves, *, checks=True, threads=None, only_tables=(), on_warning=None):
        """Each row's first result under each of the moves (curve scenarios), as price_first
        with tables=moves[k] would give it, into out[k] (n values) and statuses[k] (n), for the
        groups that take one of only_tables (the others' rows keep what out and statuses
        hold). Returns [{row: error}] of the rows that failed in pricing, one a move. A batch
        of rows goes to the engine once for all the moves, each move's tables a set of
        zelt_engine_price_sets: a few engine calls a partition, not one a move and batch, so
        that threads pricing other partitions in the same process seldom wait for one another
        (each call's return takes the interpreter's lock again)."""
        errors = [{} for _ in moves]
        memo = {}
        for g in self.groups:
            if isinstance(g, _DisplayGroup):
                continue  # refused by price_first
            if g.index.size and (not only_tables or any(t in g.tables for t in only_tables)):
                g.price_moved(self, checks, threads, moves, out, statuses, errors, on_warning, 3, memo)
        return errors

    def frame(self, results, statuses, errors):
        """The source frame followed by today (the source's own `today` column, if it has one,
        keeps its place), status, error and the RESULTS (replacing columns of those names)."""
        out = self.source.drop(columns=[c for c in ("status", "error", *RESULTS) if c in self.source.columns])
        dates, inverse = np.unique(self.row_today, return_inverse=True)
        out["today"] = np.array([_iso(int(c)) for c in dates], dtype=object)[inverse] if self.n else []
        out["status"] = statuses
        out["error"] = errors
        for r in RESULTS:
            out[r] = results[r]
        return out


def read_book(frame, *, today=None, directory=None, tables=None, on_warning=None, stacklevel=2):
    """The frame read into a Book (see price_book for its columns); its ignored columns in
    Book.ignored and a warning naming them (to on_warning(text) when given)."""
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"price_book takes a pandas DataFrame, not {type(frame).__name__}")
    from . import FUNCTIONS
    directory = os.getcwd() if directory is None else os.fspath(directory)
    if tables is not None:
        tables = {str(k).strip(): np.asarray(v, dtype=np.float64).reshape(-1, 2) for k, v in tables.items()}
    if today is None:
        call_today = datetime.date.today()  # read once: every row reports the date it used
    else:
        call_today = datetime.date.fromisoformat(_iso(_date_code(today)))
    call_code = _date_code(call_today)
    n = len(frame)
    columns = {str(c): c for c in frame.columns}
    key = "function" if "function" in columns else "command" if "command" in columns else None
    if key is None and n:
        raise ValueError("price_book: the frame needs a `function` (or `command`) column naming each row's function")
    row_today = np.full(n, call_code, dtype=np.int32)
    errors = [""] * n
    statuses = np.zeros(n, dtype=np.int32)
    if "today" in columns:
        # Each distinct cell is read once.
        codes, uniques = pd.factorize(frame[columns["today"]], use_na_sentinel=True)
        for u, v in enumerate(uniques.tolist()):
            try:
                row_today[codes == u] = _date_code(v.date() if hasattr(v, "date") and
                                                   not isinstance(v, datetime.date) else v)
            except (TypeError, ValueError) as e:
                for i in np.flatnonzero(codes == u):
                    errors[i], statuses[i] = str(e), REFUSED
    used = {key, "today"}
    cache = {}
    whole = _WholeColumns(frame)
    # The command line's `bond-price --dirty` is bond_price2 with its dirty-price flag set: a
    # book written for it says so with a `dirty` column.
    dirty = frame[columns["dirty"]].tolist() if "dirty" in columns else None
    by_function = {}
    codes, uniques = pd.factorize(frame[columns[key]], use_na_sentinel=True) if n else (np.zeros(0, np.int64), [])
    refused = np.array([bool(e) for e in errors]) if "today" in columns else np.zeros(n, dtype=bool)
    for u, v in [(-1, None)] + list(enumerate(uniques.tolist() if n else [])):
        rows = np.flatnonzero((codes == u) & ~refused)
        if not len(rows):
            continue
        name = "" if _missing(v) else str(v).strip().replace("-", "_")
        if name not in FUNCTIONS:
            for i in rows:
                errors[i] = f"{key}: unknown function {name!r}" if name else f"{key} is empty"
                statuses[i] = REFUSED
            continue
        rows = rows.tolist()
        if name == "bond_price" and dirty is not None:
            marked = [i for i in rows if not _missing(dirty[i]) and
                      str(dirty[i]).strip().lower() in _cell_words()[0] | {"1.0", "dirty"}]
            if marked:
                by_function.setdefault("bond_price2", []).extend(marked)
                rows = sorted(set(rows) - set(marked))
        by_function.setdefault(name, []).extend(rows)
    groups = []
    for name, rows in by_function.items():
        info = FUNCTIONS[name].info
        groups.append(_read_group(info, whole, columns, rows, directory, cache, tables, statuses, errors, used,
                                  _DisplayGroup if info.display else _Group))
    unknown = [c for c in columns if c not in used and c not in ("id",)]
    if unknown:
        _warn(on_warning, f"price_book: columns no row's function takes were ignored: {', '.join(unknown)}",
              stacklevel + 1)
    book = Book(frame, n, row_today, statuses, errors, groups)
    book.ignored = unknown
    return book


def _warn(on_warning, text, stacklevel):
    if on_warning is None:
        warnings.warn(ZeltWarning(text), stacklevel=stacklevel)
    else:
        on_warning(text)


def _iso(code):
    return f"{code // 10000:04d}-{code // 100 % 100:02d}-{code % 100:02d}"


class _Group:
    """One function's readable rows: index (their rows in the frame, in the order of the
    group's engine calls once it has been priced), cols {argument: array}
    and tables {table name: (distinct [(key, points)], codes: each row's entry, -1 for none)}."""

    def __init__(self, info, index, cols, tables):
        self.info, self.index, self.cols, self.tables = info, index, cols, tables
        self._rows = None
        self._out = {}  # batch start -> the engine's output arrays, kept when reuse is asked

    def price(self, book, checks, threads, replace, results, statuses, errors, on_warning, stacklevel,
              reuse=False, exact=False):
        """Prices the group's rows into results {name: book-length array} (only the results
        named there are asked of the engine) and statuses. With reuse, each batch's output
        arrays are kept on the group for the next pricing of the same rows."""
        points = {name: [p if replace is None else replace(name, key, p) for key, p in distinct]
                  for name, (distinct, _) in self.tables.items()}
        for rows in self._batches():
            tabs = {name: _table_arrays(points[name], self.tables[name][1][rows]) for name in self.tables}
            self._price_rows(book, rows, tabs, checks, threads, results, statuses, errors, on_warning,
                             stacklevel + 1, reuse, exact)

    def price_moved(self, book, checks, threads, moves, out, statuses, errors, on_warning, stacklevel, memo):
        """The group's rows under each move (see Book.price_moved): each batch's rows under
        as many moves as make _MOVED_ROWS rows in one engine call (zelt_engine_price_sets).
        memo: the moved named tables of the groups priced before (shared by the book's)."""
        from ._errors import status_message

        def move(k, name, key, p):  # a named table is moved once for every group that takes it
            if key is None:
                return moves[k](name, key, p)
            if (k, name, key) not in memo:
                memo[k, name, key] = moves[k](name, key, p)
            return memo[k, name, key]

        moved = [{name: [move(k, name, key, p) for key, p in distinct] for name, (distinct, _) in self.tables.items()}
                 for k in range(len(moves))]
        wanted = [r == self.info.results[0] for r in self.info.results]
        for rows in self._batches():
            index = self.index[rows]
            m = len(index)
            cols = {name: values[rows] for name, values in self.cols.items()}
            codes = {name: c[rows] for name, (_, c) in self.tables.items()}
            today = book.row_today[index]
            step = max(1, _MOVED_ROWS // max(m, 1))
            for k0 in range(0, len(moves), step):
                ks = range(k0, min(len(moves), k0 + step))
                sets = [{name: _table_arrays(moved[k][name], codes[name]) for name in self.tables} for k in ks]
                results = [np.empty(m * len(ks)) if w else None for w in wanted]
                got, st, messages = price_columns(self.info, m, cols, None, today, checks, threads,
                                                  out=(results, np.zeros(m * len(ks), np.int32)), sets=sets)
                values, st = got[0].reshape(len(ks), m), st.reshape(len(ks), m)
                refusals = {}
                for row, severity, text in messages:
                    if severity == WARNING:
                        label = book.source.index[index[row % m]] if row >= 0 else None
                        _warn(on_warning, f"price_book: row {label!r}: {text}", stacklevel + 1)
                    elif row >= 0:
                        refusals.setdefault(row, []).append(text)
                failed = st != 0
                values[failed] = np.nan
                out[ks.start:ks.stop, index] = values
                statuses[ks.start:ks.stop, index] = st
                for i, j in zip(*np.nonzero(failed)):
                    errors[ks.start + i][index[j]] = ("; ".join(refusals.get(i * m + j, []))
                                                      or status_message(int(st[i, j])))

    def _batches(self):
        """The rows of each engine call, as slices of the group's rows: rows taking the same
        tables go together, so that the tables go once (a book's rows share a few curves); rows
        of many distinct tables go as one batch of per-row tables. The group's rows are put in
        batch order once, the first time, so that every pricing of the group takes its
        batches' columns as they are, without copying them."""
        if self._rows is None:
            self._rows = [slice(None)]
            if self.tables:
                codes = np.stack([c for _, c in self.tables.values()])
                keys, batch = np.unique(codes, axis=1, return_inverse=True)
                if 1 < keys.shape[1] <= _SHARED_BATCHES:
                    order = np.argsort(batch.reshape(-1), kind="stable")
                    self.index = self.index[order]
                    self.cols = {name: values[order] for name, values in self.cols.items()}
                    self.tables = {name: (distinct, codes[order]) for name, (distinct, codes) in self.tables.items()}
                    ends = np.cumsum(np.bincount(batch.reshape(-1)))
                    self._rows = [slice(a, b) for a, b in zip(np.concatenate(([0], ends[:-1])), ends)]
        return self._rows

    def _price_rows(self, book, rows, tabs, checks, threads, results, statuses, errors, on_warning, stacklevel,
                    reuse=False, exact=False):
        index = self.index[rows]
        info = self.info
        cols = {name: values[rows] for name, values in self.cols.items()}
        # Only the results the caller keeps are written; the others are not asked for.
        n = len(index)
        out = self._out.get(rows.start) if reuse else None
        if out is None:
            out = ([np.full(n, np.nan) if r in results else None for r in info.results], np.zeros(n, dtype=np.int32))
            if reuse:
                self._out[rows.start] = out
        got, st, messages = price_columns(info, n, cols, tabs, book.row_today[index], checks, threads, out=out,
                                          exact=exact)
        for r, values in zip(info.results, got):
            if values is not None:
                results[r][index] = values
        statuses[index] = st
        refusals = {}
        for row, severity, text in messages:
            label = book.source.index[index[row]] if 0 <= row < len(index) else None
            if severity == WARNING:
                _warn(on_warning, f"price_book: row {label!r}: {text}", stacklevel + 1)
            elif row >= 0:
                refusals.setdefault(row, []).append(text)
        from ._errors import status_message
        for j in np.flatnonzero(st):
            failed = index[j]
            for r in info.results:
                if r in results:
                    results[r][failed] = np.nan
            errors[failed] = "; ".join(refusals.get(j, [])) or status_message(int(st[j]))


class _DisplayGroup(_Group):
    """A display function's rows: each row's tree is built alone (a display draws one tree), and
    its price is the tree's root value (the option value at its first node), as the command
    line's book gives it."""

    def price(self, book, checks, threads, replace, results, statuses, errors, on_warning, stacklevel,
              reuse=False, exact=False):
        from . import FUNCTIONS
        from ._errors import ZeltError

        draw = FUNCTIONS[self.info.name]
        for j, i in enumerate(self.index):
            arguments = {a.name: self.cols[a.name][j].item() for a in self.info.arguments}
            for name, (distinct, codes) in self.tables.items():
                if codes[j] >= 0:
                    key, points = distinct[codes[j]]
                    arguments[name] = points if replace is None else replace(name, key, points)
            code = int(book.row_today[i])
            try:
                tree = draw(**arguments, today=datetime.date(code // 10000, code // 100 % 100, code % 100),
                            checks=checks, threads=threads)
            except ZeltError as e:
                statuses[i], errors[i] = REFUSED if e.status is None else e.status, e.message
            except (TypeError, ValueError) as e:
                statuses[i], errors[i] = REFUSED, str(e)
            else:
                results["price"][i] = tree.price


_SHARED_BATCHES = 16  # at most this many engine calls for one function's rows


_MOVED_ROWS = 1 << 16  # rows of one engine call under several moves (about 1 MB of results)


def _table_arrays(points, codes):
    """The engine's (xy, row offsets) for rows taking points[codes[j]] (none where -1): one
    shared table when every row takes the same one."""
    if len(codes) and codes[0] >= 0 and (codes == codes[0]).all():
        return np.ascontiguousarray(points[codes[0]], dtype=np.float64), None
    lengths = np.array([len(p) for p in points] + [0], dtype=np.int64)
    starts = np.concatenate(([0], np.cumsum(lengths)))
    lens = lengths[codes]  # codes of -1 take the 0 appended
    offsets = np.concatenate(([0], np.cumsum(lens))).astype(np.int64)
    if not offsets[-1]:
        return np.zeros((0, 2)), offsets
    every = np.concatenate([np.asarray(p, dtype=np.float64).reshape(-1, 2) for p in points if len(p)])
    first = np.repeat(starts[codes] - offsets[:-1], lens) + np.arange(offsets[-1])
    return np.ascontiguousarray(every[first]), offsets


def _read_table_column(t, values, directory, cache, tables, ok, reasons):
    """One table column's cells as (distinct [(key, points)], codes). Cells of text (file or
    table names) are read once per distinct text; pairs given in a cell are each their own."""
    import pandas as pd

    m = len(values)
    try:
        cell_codes, uniques = pd.factorize(pd.Series(values, dtype=object), use_na_sentinel=True)
        uniques = uniques.tolist()
    except TypeError:  # unhashable cells (lists of pairs): one by one
        cell_codes, uniques = np.arange(m), list(values)
    # The rows of each distinct cell: order[starts[u]:starts[u + 1]].
    order = np.argsort(cell_codes, kind="stable")
    starts = np.searchsorted(cell_codes[order], np.arange(len(uniques) + 1))
    entry = np.full(len(uniques) + 1, -1, dtype=np.int64)  # the last for blank cells (code -1)
    distinct = []
    for u, v in enumerate(uniques):
        if _missing(v):
            continue
        try:
            p = _table_points(t, v, directory, cache, tables)
        except _Cell as e:
            for j in order[starts[u]:starts[u + 1]]:
                if ok[j]:
                    ok[j], reasons[j] = False, str(e)
            continue
        if p is not None and len(p):
            entry[u] = len(distinct)
            distinct.append((v.strip() if isinstance(v, str) else None, p))
    return distinct, entry[cell_codes]


class _WholeColumns:
    """A frame's columns, each taken out of pandas once as an array (its cells as to_numpy gives
    them): every function's rows are then picked from the arrays, not through pandas."""

    def __init__(self, frame):
        self.frame, self.arrays = frame, {}

    def __getitem__(self, name):
        if name not in self.arrays:
            self.arrays[name] = self.frame[name].to_numpy()
        return self.arrays[name]


def _read_group(info, frame, columns, rows, directory, cache, tables, statuses, errors, used, kind):
    rows = np.asarray(rows, dtype=np.int64)
    names = _column_names(info)
    present, negated = {}, set()
    for c, original in columns.items():
        target, backwards = names.get(_header_name(c), (None, False))
        if target is not None and target not in present:
            present[target] = original
            if backwards:
                negated.add(target)
            used.add(c)
    m = len(rows)
    ok = np.ones(m, dtype=bool)
    reasons = [""] * m
    cells = {}
    for a in info.arguments:
        out = np.zeros(m, dtype=np.int32 if a.is_int else np.float64)
        given = np.zeros(m, dtype=bool)
        if a.name in present:
            _read_column(a, frame[present[a.name]][rows], out, given, ok, reasons)
            if a.name in negated:  # a put column: 1 is is_call 0
                out[given] = 1 - out[given]
        cells[a.name] = (out, given)
    read_tables, lengths = {}, {}
    for t in info.tables:
        if t.name in present:
            distinct, codes = _read_table_column(t, frame[present[t.name]][rows].tolist(), directory, cache,
                                                 tables, ok, reasons)
        else:
            distinct, codes = [], np.full(m, -1, dtype=np.int64)
        read_tables[t.name] = (distinct, codes)
        lengths[t.name] = np.array([len(p) for _, p in distinct] + [0], dtype=np.int64)[codes]
    # Defaults, row by row where a cell is blank.
    for a in info.arguments:
        out, given = cells[a.name]
        if given.all():
            continue
        if a.required:
            for j in np.flatnonzero(~given):
                if ok[j]:
                    ok[j], reasons[j] = False, f"{a.name} is required"
        elif a.default is not None:
            out[~given] = a.default
    for a in info.arguments:
        out, given = cells[a.name]
        if a.required or a.default is not None or given.all():
            continue
        if a.default_from is not None:
            out[~given] = cells[a.default_from][0][~given]
        else:
            out[~given] = (lengths[a.table_given] > 0)[~given]
    keep = np.flatnonzero(ok)
    for j in np.flatnonzero(~ok):
        statuses[rows[j]], errors[rows[j]] = REFUSED, reasons[j]
    cols = {a.name: cells[a.name][0][keep] for a in info.arguments}
    kept_tables = {name: (distinct, codes[keep]) for name, (distinct, codes) in read_tables.items()}
    return kind(info, rows[keep], cols, kept_tables)


# ---- The priced book as text ----------------------------------------------------------------

_PLAIN_NUMBER = re.compile(r"\+?-?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf(?:inity)?|nan(?:\(\w*\))?)",
                           re.IGNORECASE)


def csv_text(text):
    """A text field as the book's CSV writer writes it: quoted when it holds a comma, a quote or
    a line break (quotes doubled), and, when it would start a spreadsheet formula (=, +, -, @,
    a tab or a carriage return, and is not a number), quoted with a leading apostrophe; a NUL
    is written as \\0."""
    formula = text[:1] in ("=", "+", "-", "@", "\t", "\r") and not _PLAIN_NUMBER.fullmatch(text)
    quote = formula or any(c in text for c in ',"\n\r')
    if not quote and "\0" not in text:
        return text
    body = text.replace('"', '""').replace("\0", "\\0")
    return '"' + ("'" if formula else "") + body + '"' if quote else body


def number_text(v):
    """The shortest text that reads back as the same double, in fixed or exponent notation,
    whichever is shorter (fixed on a tie; an exponent of at least two digits; an integral
    value in fixed notation with its exact digits), as C++'s std::to_chars writes it: 100,
    1e-04, 10.450575893128729, nan, -inf."""
    if v != v:
        return "nan"
    if v in (math.inf, -math.inf):
        return "inf" if v > 0 else "-inf"
    sign = "-" if math.copysign(1.0, v) < 0 else ""
    mantissa, _, exponent = repr(abs(v)).partition("e")  # repr: the shortest round-trip digits
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    power = int(exponent or 0) - len(fraction)  # the value is int(digits) * 10**power
    if not digits:
        return sign + "0"
    stripped = digits.rstrip("0")
    power += len(digits) - len(stripped)
    digits = stripped
    point = len(digits) + power  # digits before the decimal point
    if power >= 0:
        fixed = str(int(abs(v)))  # fixed notation writes an integral double's exact digits
    elif point > 0:
        fixed = digits[:point] + "." + digits[point:]
    else:
        fixed = "0." + "0" * -point + digits
    scale = point - 1
    scientific = (digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
                  + f"e{'-' if scale < 0 else '+'}{abs(scale):02d}")
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


def _row_results(name):
    """The RESULTS a row of this function (a book's function cell) gives: a display gives its
    tree's price."""
    from . import FUNCTIONS
    f = FUNCTIONS.get("" if _missing(name) else str(name).strip().replace("-", "_"))
    if f is None:
        return ()
    return tuple(f.info.results) or (("price",) if f.info.display else ())


def book_csv(out, first_line=2):
    """price_book's frame as the command line's `zelt book` writes it: line (first_line for the
    first row, as a CSV book's rows start on its second line), id when the book has one, the
    function column, today, status (blank where the row was refused before pricing), message
    (success, the status's message, or why the row was refused), then the RESULTS a row's
    function gives (blank for the others and for refused rows)."""
    from ._errors import status_message

    key = "function" if "function" in out.columns else "command"
    has_id = "id" in out.columns
    header = ["line", *(["id"] if has_id else []), key, "today", "status", "message", *RESULTS]
    lines = [",".join(header)]
    gives = {}
    columns = [out[r].to_numpy() for r in RESULTS]
    ids = out["id"].to_numpy() if has_id else None
    for j, (name, today, status, error) in enumerate(zip(out[key].to_numpy(), out["today"].to_numpy(),
                                                         out["status"].to_numpy(), out["error"].to_numpy())):
        status = int(status)
        fields = [str(first_line + j)]
        if has_id:
            fields.append(csv_text("" if _missing(ids[j]) else str(ids[j])))
        fields.append(csv_text("" if _missing(name) else str(name)))
        fields.append(today)
        if status == REFUSED:
            fields += ["", csv_text(error)] + [""] * len(RESULTS)
        else:
            if name not in gives:
                gives[name] = [r in _row_results(name) for r in RESULTS]
            fields += [str(status), csv_text(status_message(status))]
            fields += [number_text(float(c[j])) if given else "" for c, given in zip(columns, gives[name])]
        lines.append(",".join(fields))
    return "\n".join(lines) + "\n"
