"""What a user would write instead of `zelt book` for a Black-Scholes book: pandas reads the
CSV, numpy and scipy.special.ndtr price every row with its Greeks (the formula of
python/bench/bench_black_scholes.py: Black and Scholes, 1973, the Greeks in zelt's units), and
pandas writes a CSV with the book's columns in its order. The time of each run, from reading
to the file written, is printed (the interpreter's start and the imports are left out).

    python3 bench/book_pandas.py BOOK.csv OUT.csv [runs]
"""

import datetime
import os
import sys
import time

import numpy as np
import pandas as pd

# The formula of the Python benchmark, one home for it (python/bench/bench_black_scholes.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python", "bench"))
from bench_black_scholes import numpy_scipy  # noqa: E402


def price_book(book, out):
    frame = pd.read_csv(book)
    spot, strike = frame["spot"].to_numpy(), frame["strike"].to_numpy()
    rate, maturity = frame["rate"].to_numpy(), frame["maturity"].to_numpy()
    volatility, is_call = frame["volatility"].to_numpy(), frame["call"].to_numpy() == 1
    price, delta, gamma, vega, theta, rho = numpy_scipy(spot, strike, rate, maturity, volatility, is_call)
    result = pd.DataFrame({
        "line": np.arange(2, len(frame) + 2),
        "id": frame["id"],
        "command": frame["command"],
        "today": datetime.date.today().isoformat(),
        "status": 0,
        "message": "success",
        "price": price,
        "value": np.nan,
        "delta": delta,
        "gamma": gamma,
        "vega": vega,
        "theta": theta,
        "rho": rho,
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
