"""The type stubs of the zelt package (zelt/__init__.pyi), made from the engine's catalog when
the wheel is built, so that editors and type checkers see each function's keyword arguments,
their defaults and its result type."""

_HEAD = '''"""zelt: the derivatives-pricing library from Python (stubs made from the engine's catalog)."""
import datetime
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._display import (Branch as Branch, EquityNode as EquityNode, EquityStep as EquityStep,
                       EquityTreeDisplay as EquityTreeDisplay, EquityTreeParameters as EquityTreeParameters,
                       RateNode as RateNode, RateStep as RateStep, TreeBondDisplay as TreeBondDisplay)
from ._errors import (RefusedError as RefusedError, ZeltError as ZeltError, ZeltWarning as ZeltWarning,
                      status_message as status_message)
from ._book import price_book as price_book
from .risk import (Calibration as Calibration, ImpliedVolatility as ImpliedVolatility, RiskError as RiskError,
                   bond_yield as bond_yield, calibrate as calibrate, implied_volatility as implied_volatility,
                   par_rate as par_rate, risk as risk)
from .curves import Bootstrap as Bootstrap, bootstrap as bootstrap

_Number = Union[float, int, npt.ArrayLike]
_Integer = Union[int, npt.ArrayLike]
_Flag = Union[bool, int, npt.ArrayLike]
_Choice = Union[str, int, npt.ArrayLike]
_Table = Union[Sequence[Tuple[float, float]], np.ndarray, Sequence[Any]]
_Today = Union[None, str, datetime.date, np.datetime64, Sequence[Any], np.ndarray]
_Result = Any  # a float for scalar arguments, else an array of the broadcast shape

__version__: str
FUNCTIONS: Dict[str, Any]
CATALOG: Optional[Dict[str, Any]]
__all__: List[str]


def engine() -> Any: ...
'''

_KINDS = {"number": "_Number", "integer": "_Integer", "flag": "_Flag", "choice": "_Choice"}
_DISPLAYS = {"equity_tree_display": "EquityTreeDisplay", "tree_bond_display": "TreeBondDisplay"}


def _camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def _function(entry):
    arguments = {a["name"]: a for a in entry.get("arguments", [])}
    tables = {t["name"]: t for t in entry.get("tables", [])}
    names = list(arguments) + list(tables)
    order = [p for p in entry.get("parameters", []) if p in names]
    inputs = order if sorted(order) == sorted(names) else names
    parameters = []
    for name in inputs:
        if name in arguments:
            a = arguments[name]
            default = "" if a.get("default") is None else " = ..."
            parameters.append(f"{name}: {_KINDS[a['kind']]}{default}")
        else:
            parameters.append(f"{name}: Optional[_Table]{'' if tables[name].get('required') else ' = ...'}")
    parameters += ["today: _Today = ...", "checks: bool = ...", "threads: Optional[int] = ...", "errors: str = ..."]
    if not entry.get("display"):
        parameters.append("exact: bool = ...")
    lines = []
    results = [r.get("result") or r["name"] for r in entry.get("results", [])]
    if results:
        returned = _camel(entry["name"]) + "Result"
        lines += [f"class {returned}(NamedTuple):"] + [f"    {r}: _Result" for r in results] + ["", ""]
    else:
        returned = _DISPLAYS.get(entry["name"], "Any")
    doc = [f"{entry.get('summary', '')} ({entry.get('export', '')}).", ""]
    for name in inputs:  # each argument's meaning and unit, as help(zelt.<function>) gives them
        a = arguments.get(name) or tables[name]
        unit = f" [{a['unit']}]" if a.get("unit") else ""
        doc.append(f"{name}: {a.get('help', '')}{unit}")
    text = "\n".join(("    " + d) if d else "" for d in doc).strip().replace('"""', "'")
    lines += [f"def {entry['name']}(*, {', '.join(parameters)}) -> {returned}:", f'    """{text}\n    """', "    ...",
              "", ""]
    return lines


def stub_text(catalog):
    lines = [_HEAD, ""]
    for entry in catalog["functions"]:
        lines += _function(entry)
    return "\n".join(lines).rstrip() + "\n"
