"""The two display functions' results, read from the grids the engine fills, and the bound on
their size."""

import collections
import ctypes
import math

import numpy as np

EquityNode = collections.namedtuple("EquityNode", "stock value exercised", module="zelt")
EquityStep = collections.namedtuple("EquityStep", "time nodes", module="zelt")
EquityTreeParameters = collections.namedtuple("EquityTreeParameters", "dt discount growth prob_up up down",
                                              module="zelt")
EquityTreeDisplay = collections.namedtuple("EquityTreeDisplay", "price steps parameters", module="zelt")
RateNode = collections.namedtuple("RateNode", "rate value bond_price exercised", module="zelt")
RateStep = collections.namedtuple("RateStep", "time accrued_interest nodes", module="zelt")
Branch = collections.namedtuple("Branch", "up middle down", module="zelt")
TreeBondDisplay = collections.namedtuple("TreeBondDisplay", "price steps branches", module="zelt")

# A display is refused when what it returns would pass about 50 MB. Each grid cell becomes a
# Python float (24 bytes) with its share of a node tuple and of the step's list (about 16),
# besides the 8 bytes of the grid itself.
LIMIT_BYTES = 50_000_000
BYTES_PER_CELL = 48


def _bytes(rows, cols):
    return sum(r * c for r, c in zip(rows, cols)) * BYTES_PER_CELL


def check_size(info, shapes, b):
    """Raises ValueError when the grids of these shapes would give more than LIMIT_BYTES,
    naming the largest step count allowed (found with the engine's shapes, which cost no
    pricing)."""
    total = sum(r * c for r, c in shapes.values()) * BYTES_PER_CELL
    if total <= LIMIT_BYTES:
        return
    steps = info.by_name.get("steps")
    message = (f"{info.name}: the tree would return about {total / 1e6:.0f} MB, more than the "
               f"{LIMIT_BYTES / 1e6:.0f} MB a display may return")
    if steps is not None and steps.kind == "integer":
        asked = b.ivals[steps.index]
        ngrids = len(info.grids)
        rows = (ctypes.c_int64 * ngrids)()
        cols = (ctypes.c_int64 * ngrids)()

        def fits(n):
            b.ivals[steps.index] = n
            code = info.engine.display_shape(b.name, b.a_columns, len(info.arguments), ctypes.addressof(rows),
                                             ctypes.addressof(cols), ngrids, b.a_error, 1024)
            return code == 0 and _bytes(rows, cols) <= LIMIT_BYTES

        lo, hi = 0, max(asked, 1)  # fits(lo) holds: the least grids are small
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if fits(mid):
                lo = mid
            else:
                hi = mid
        b.ivals[steps.index] = asked
        message += f"; the largest step count allowed is {lo} (asked for {asked})"
    raise ValueError(message)


def _columns(info, grid):
    entry = next(g for g in info.grids if g["name"] == grid)
    return {name: i for i, name in enumerate(entry.get("column_names", []))}


def equity_tree(info, grids):
    nodes, times, params = grids["node_grid"], grids["time_grid"], grids["parameter_grid"]
    c = _columns(info, "node_grid")
    value, asset, exercised = nodes[:, c.get("value", 0)], nodes[:, c.get("asset", 1)], nodes[:, c.get("exercised", 2)]
    step_times = times[2:, 0]
    nan = np.flatnonzero(np.isnan(step_times))
    count = int(nan[0]) if len(nan) else len(step_times)
    # Node n of step k is row k(k+1)/2 + n (Cox, Ross and Rubinstein, 1979, lay the tree out
    # step by step, n counting the up-moves).
    while count and (count - 1) * count // 2 + count - 1 >= len(nodes):
        count -= 1
    used = count * (count + 1) // 2
    stock, val, done = asset[:used].tolist(), value[:used].tolist(), (exercised[:used] == 1.0).tolist()
    steps = []
    for k in range(count):
        first = k * (k + 1) // 2
        steps.append(EquityStep(float(step_times[k]), list(map(EquityNode, stock[first:first + k + 1],
                                                               val[first:first + k + 1], done[first:first + k + 1]))))
    parameters = EquityTreeParameters(*params[:6, 0].tolist())
    return EquityTreeDisplay(float(value[0]), steps, parameters)


def short_rate_tree(info, grids):
    nodes, step_grid, branch_grid = grids["node_grid"], grids["step_grid"], grids["branch_grid"]
    c = _columns(info, "node_grid")
    s = _columns(info, "step_grid")
    steps = []
    row = 0
    for i in range(len(step_grid)):
        count = step_grid[i, s.get("nodes", 2)]
        if math.isnan(count) or count < 1 or row + count > len(nodes):
            break
        block = nodes[row:row + int(count)]
        step_nodes = [RateNode(r[c.get("rate", 3)], r[c.get("option", 0)], r[c.get("bond", 1)],
                               r[c.get("exercised", 2)] == 1.0) for r in block.tolist()]
        row += int(count)
        steps.append(RateStep(float(step_grid[i, s.get("time", 0)]), float(step_grid[i, s.get("accrued", 1)]),
                              step_nodes))
    branches = []
    for r in branch_grid.tolist():
        if math.isnan(r[0]):
            break
        branches.append(Branch(*r[:3]))
    return TreeBondDisplay(float(nodes[0, c.get("option", 0)]), steps, branches)


READERS = {"equity_tree_display": equity_tree, "tree_bond_display": short_rate_tree}
