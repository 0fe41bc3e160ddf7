"""What a user would write instead of `zelt book` for a Black-Scholes book: pandas reads the
CSV, numpy and scipy.special.ndtr price every row with its Greeks (Black and Scholes, 1973; the
Greeks as Hull, "Options, Futures, and Other Derivatives", gives them, in zelt's units), and
pandas writes a CSV with the book's columns in its order. The time of each run, from reading
to the file written, is printed (the interpreter's start and the imports are left out).

    python3 bench/book_pandas.py BOOK.csv OUT.csv [runs]
"""

import datetime
import sys
import time

import numpy as np
import pandas as pd
from scipy.special import ndtr


def price_book(book, out):
    frame = pd.read_csv(book)
    spot, strike = frame["spot"].to_numpy(), frame["strike"].to_numpy()
    rate, maturity = frame["rate"].to_numpy(), frame["maturity"].to_numpy()
    volatility, is_call = frame["volatility"].to_numpy(), frame["call"].to_numpy() == 1
    root = np.sqrt(maturity)
    sd = volatility * root
    d1 = (np.log(spot / strike) + (rate + 0.5 * volatility * volatility) * maturity) / sd
    d2 = d1 - sd
    discount = strike * np.exp(-rate * maturity)
    pdf = np.exp(-0.5 * d1 * d1) / np.sqrt(2 * np.pi)
    sign = np.where(is_call, 1.0, -1.0)
    nd1, nd2 = ndtr(sign * d1), ndtr(sign * d2)
    result = pd.DataFrame({
        "line": np.arange(2, len(frame) + 2),
        "id": frame["id"],
        "command": frame["command"],
        "today": datetime.date.today().isoformat(),
        "status": 0,
        "message": "success",
        "price": sign * (spot * nd1 - discount * nd2),
        "value": np.nan,
        "delta": sign * nd1,
        "gamma": pdf / (spot * sd),
        "vega": spot * pdf * root / 100.0,
        "theta": (-spot * pdf * volatility / (2.0 * root) - sign * rate * discount * nd2) / 365.0,
        "rho": sign * discount * maturity * nd2 / 100.0,
    })
    result.to_csv(out, index=False)


def main():
    book, out = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for _ in range(runs):
        start = time.perf_counter()
        price_book(book, out)
        print(f"{time.perf_counter() - start:.6f}")


if __name__ == "__main__":
    main()
