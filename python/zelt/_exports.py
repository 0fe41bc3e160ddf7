"""One Python function per export of libzelt, made from exports.json (the command line's
table of exports, written by `zelt list --json`): keyword arguments named as the library's
arguments, the same defaults as the command line, named tuples for results."""

import collections
import ctypes
import inspect
import json
import math
import os

from ._library import HostArray, Library, table_array

# The meaning of each status, as zq_status_message in zelt.h gives it.
STATUS_MESSAGES = {
    0: "success",
    -1: "an input array's bounds cannot be read, or the short-rate tree cannot be built",
    -2: "an input array element cannot be read, or the swap schedule cannot be built",
    -3: "the cap schedule cannot be built",
    -4: "no array was given for an input or a display grid",
    -5: "an input array or display grid is not two-dimensional",
    -6: "a display grid's bounds cannot be read",
    -7: "a display grid has fewer rows than required",
    -8: "a display grid cell cannot be written",
    -9: "an argument is outside the domain this function prices",
}


def status_message(status):
    return STATUS_MESSAGES.get(status, "unknown status")


class ZeltError(Exception):
    """A failure status from an export, or an export this build of the library lacks
    (status None)."""

    def __init__(self, export, status, message):
        super().__init__(f"{export}: status {status}: {message}" if status is not None else message)
        self.export = export
        self.status = status
        self.message = message


_LIBRARY = None


def library():
    """The loaded library (see ZELT_LIBRARY)."""
    global _LIBRARY
    if _LIBRARY is None:
        _LIBRARY = Library()
    return _LIBRARY


def _table():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "exports.json")) as f:
        return json.load(f)


_CTYPES = {"double": ctypes.c_double, "int32_t": ctypes.c_int32,
           "SAFEARRAY**": ctypes.POINTER(ctypes.c_void_p), "double*": ctypes.POINTER(ctypes.c_double)}


def _camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


# The display exports' results.
EquityNode = collections.namedtuple("EquityNode", "stock value exercised")
EquityStep = collections.namedtuple("EquityStep", "time nodes")
EquityTreeParameters = collections.namedtuple("EquityTreeParameters", "dt discount growth prob_up up down")
EquityTreeDisplay = collections.namedtuple("EquityTreeDisplay", "price steps parameters")
RateNode = collections.namedtuple("RateNode", "rate value bond_price exercised")
RateStep = collections.namedtuple("RateStep", "time accrued_interest nodes")
Branch = collections.namedtuple("Branch", "up middle down")
TreeBondDisplay = collections.namedtuple("TreeBondDisplay", "price steps branches")


def _grid_shapes(entry, steps):
    """Rows and columns of each display grid, as the exports require them."""
    if entry["display"] == "equity":
        n = max(steps, 0)
        return {"node_grid": (max(169, (n + 1) * (n + 2) // 2), 3),
                "time_grid": (max(13, n + 3), 1), "parameter_grid": (7, 1)}
    return {"node_grid": (121, 4), "step_grid": (11, 3), "branch_grid": (21, 3)}


def _read_equity_tree(grids):
    nodes, times, params = grids["node_grid"], grids["time_grid"], grids["parameter_grid"]
    steps = []
    k = 0
    while k + 2 < times.rows and not math.isnan(times.at(k + 2, 0)):
        first = k * (k + 1) // 2
        if first + k >= nodes.rows:
            break
        steps.append(EquityStep(times.at(k + 2, 0), [
            EquityNode(nodes.at(first + n, 1), nodes.at(first + n, 0), nodes.at(first + n, 2) == 1.0)
            for n in range(k + 1)]))
        k += 1
    parameters = EquityTreeParameters(*(params.at(r, 0) for r in range(6)))
    return EquityTreeDisplay(nodes.at(0, 0), steps, parameters)


def _read_short_rate_tree(grids):
    nodes, step_grid, branch_grid = grids["node_grid"], grids["step_grid"], grids["branch_grid"]
    steps = []
    row = 0
    for i in range(step_grid.rows):
        count = step_grid.at(i, 2)
        if math.isnan(count) or count < 1 or row + count > nodes.rows:
            break
        step_nodes = []
        for _ in range(int(count)):
            step_nodes.append(RateNode(nodes.at(row, 3), nodes.at(row, 0), nodes.at(row, 1), nodes.at(row, 2) == 1.0))
            row += 1
        steps.append(RateStep(step_grid.at(i, 0), step_grid.at(i, 1), step_nodes))
    branches = []
    for j in range(branch_grid.rows):
        if math.isnan(branch_grid.at(j, 0)):
            break
        branches.append(Branch(*(branch_grid.at(j, c) for c in range(3))))
    return TreeBondDisplay(nodes.at(0, 0), steps, branches)


def _make_function(entry):
    args = entry["arguments"]
    inputs = [a for a in args if a["kind"] not in ("result", "grid")]
    results = [a["result"] for a in args if a["kind"] == "result"]
    result_type = collections.namedtuple(_camel(entry["python"]) + "Result", results) if results else None
    unset = object()

    def convert(a, value):
        kind = a["kind"]
        if kind == "number":
            return float(value)
        if kind in ("integer", "flag"):
            if isinstance(value, bool):
                return int(value)
            if isinstance(value, float) and not value.is_integer():
                raise TypeError(f"{entry['python']}: {a['name']} must be an integer, not {value!r}")
            return int(value)
        if kind == "choice":
            if isinstance(value, str):
                if value not in a["choices"]:
                    words = ", ".join(f"{w!r} ({c})" for w, c in a["choices"].items())
                    raise ValueError(f"{entry['python']}: {a['name']} must be one of {words}, not {value!r}")
                return a["choices"][value]
            return int(value)
        return value  # tables: converted when the host array is made

    def call(**kwargs):
        unknown = set(kwargs) - {a["name"] for a in inputs}
        if unknown:
            raise TypeError(f"{entry['python']}() got unexpected keyword arguments: {', '.join(sorted(unknown))}")
        missing = [a["name"] for a in inputs if a["default"] == "required" and kwargs.get(a["name"], unset) is unset]
        if missing:
            raise TypeError(f"{entry['python']}() missing required keyword arguments: {', '.join(missing)}")
        lib = library()
        function = lib.symbol(entry["export"])
        if function is None:
            raise ZeltError(entry["export"], None, lib.error if lib.zelt is None else
                            f"{entry['export']} is not available in this build of libzelt ({lib.path})")
        values = {}
        for a in inputs:
            given = kwargs.get(a["name"], unset)
            if given is not unset and given is not None:
                values[a["name"]] = convert(a, given)
            elif a["default"] == "value":
                values[a["name"]] = convert(a, a["default_value"])
            elif a["default"] == "empty":
                values[a["name"]] = []
        for a in inputs:
            if a["name"] in values:
                continue
            if a["default"] == "argument":
                values[a["name"]] = values[a["default_argument"]]
            elif a["default"] == "table_given":
                values[a["name"]] = 1 if len(values[a["default_argument"]]) > 0 else 0
        steps = int(values.get("steps", 0))
        shapes = _grid_shapes(entry, steps) if entry["display"] else {}
        keep = []  # host arrays and result doubles live until the call returns
        grids = {}
        outputs = []
        call_args = []
        for a in args:
            kind = a["kind"]
            if kind == "table":
                t = table_array(lib, values[a["name"]], a["name"])
                keep.append(t)
                call_args.append(t.ref())
            elif kind == "grid":
                rows, columns = shapes[a["name"]]
                g = HostArray(lib, rows, columns, fill=float("nan"))
                grids[a["name"]] = g
                call_args.append(g.ref())
            elif kind == "result":
                d = ctypes.c_double(float("nan"))
                outputs.append(d)
                call_args.append(ctypes.byref(d))
            else:
                call_args.append(values[a["name"]])
        status = function(*call_args)
        if status != 0:
            raise ZeltError(entry["export"], status, status_message(status))
        if entry["display"] == "equity":
            return _read_equity_tree(grids)
        if entry["display"] == "short_rate":
            return _read_short_rate_tree(grids)
        return result_type(*(d.value for d in outputs))

    function_args = [_CTYPES[a["ctype"]] for a in args]

    def configure():
        f = library().symbol(entry["export"])
        if f is not None:
            f.restype = ctypes.c_int32
            f.argtypes = function_args

    def exported(**kwargs):
        configure()
        return call(**kwargs)

    exported.__name__ = entry["python"]
    exported.__qualname__ = entry["python"]
    parameters = []
    for a in inputs:
        if a["default"] == "required":
            parameters.append(inspect.Parameter(a["name"], inspect.Parameter.KEYWORD_ONLY))
        elif a["default"] == "value":
            default = a["default_value"]
            if a["kind"] in ("integer", "flag", "choice"):
                default = int(default)
            parameters.append(inspect.Parameter(a["name"], inspect.Parameter.KEYWORD_ONLY, default=default))
        else:
            parameters.append(inspect.Parameter(a["name"], inspect.Parameter.KEYWORD_ONLY, default=None))
    exported.__signature__ = inspect.Signature(parameters)
    lines = [f"{entry['summary']} ({entry['export']}).", ""]
    for a in inputs:
        extra = ""
        if a["kind"] == "flag":
            lines.append(f"{a['name']}: True or 1: {a['help']}; False or 0: {a['off_help']}")
            continue
        elif a["kind"] == "choice":
            extra = " (" + ", ".join(f"{w!r} or {c}" for w, c in a["choices"].items()) + ")"
        elif a["kind"] == "table":
            extra = " (a sequence of (x, y) pairs or a two-column numpy array)"
        lines.append(f"{a['name']}: {a['help']}{extra}")
    if result_type is not None:
        lines += ["", f"Returns {result_type.__name__}({', '.join(results)}):"]
        lines += [f"  {a['result']}: {a['help']}" for a in args if a["kind"] == "result"]
    elif entry["display"] == "equity":
        lines += ["", "Returns EquityTreeDisplay(price, steps, parameters): steps[k].nodes[n] is the "
                      "node after n up-moves at step k: EquityNode(stock, value, exercised)."]
    else:
        lines += ["", "Returns TreeBondDisplay(price, steps, branches): steps[i].nodes[j] is node j of "
                      "step i, lowest rate first: RateNode(rate, value, bond_price, exercised); branches "
                      "are the up, middle and down probabilities of the step before expiry."]
    lines += ["", "Raises ZeltError on a failure status."]
    exported.__doc__ = "\n".join(lines)
    exported.export = entry["export"]
    exported.result_type = result_type
    return exported


EXPORTS = _table()
FUNCTIONS = {entry["python"]: _make_function(entry) for entry in EXPORTS}
