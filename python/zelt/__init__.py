"""zelt: the derivatives-pricing library libzelt from Python.

One function per export, with keyword arguments named as the library's arguments (spot,
strike, rate, maturity, ..., is_call, zero_curve); tables (zero curves, dividends) as
sequences of (x, y) pairs or two-column numpy arrays; results as named tuples:

    >>> import zelt
    >>> zelt.black_scholes(spot=100, strike=100, rate=0.05, maturity=1, volatility=0.2, is_call=True)
    BlackScholesResult(price=10.45..., delta=0.63..., gamma=..., vega=..., theta=..., rho=...)

Units: rates and yields are decimals (0.05 for 5 %), times are years from today, theta is
per calendar day, vega and rho are per percentage point. A failure status raises ZeltError.
The library is the file named by ZELT_LIBRARY, else libzelt.so next to this package, in a
source checkout's build/ directory, or installed where the system's loader finds it.
"""

from ._exports import (EXPORTS, FUNCTIONS, Branch, EquityNode, EquityStep, EquityTreeDisplay,
                       EquityTreeParameters, RateNode, RateStep, TreeBondDisplay, ZeltError,
                       library, status_message)

__version__ = "0.1.0"

globals().update(FUNCTIONS)

__all__ = sorted(FUNCTIONS) + ["ZeltError", "status_message", "library", "EXPORTS",
                               "EquityNode", "EquityStep", "EquityTreeDisplay", "EquityTreeParameters",
                               "RateNode", "RateStep", "TreeBondDisplay", "Branch"]

from .risk import RiskError, bond_yield, calibrate, implied_volatility, par_rate, risk  # noqa: E402,F401
