#!/usr/bin/python3
"""Black-Scholes prices with Greeks from numpy arrays: zelt's package beside its peers, timed
in one process.

    /usr/bin/python3 python/bench/bench_black_scholes.py [--rows 1000000] [--repeats 7] [--cpu 2]

Per core first (the headline): zelt on one thread against the same formula vectorised with
numpy and scipy.special.ndtr (Black and Scholes, 1973; the Greeks as Hull, "Options, Futures,
and Other Derivatives", gives them, in zelt's units), both on the same pinned CPU (--cpu, by
default the least busy, never CPU 0 when another is allowed). Beside it, zelt on all the
process's CPUs against numpy+scipy on one (numpy's ufuncs use one thread), labelled as such.
Then a C loop calling ZQ_BlackScholes once per row (python/bench/black_scholes_loop.c, built as
build/python/libzelt_bench_loop.so), on the same CPU: what a host would write over the export.
It is not a floor of the formula (it calls the same export): zelt threads=1 over it is the
overhead of the package and the engine above the export. Then one scalar Python call, and short
calls from 8 threads at once against one thread. Every row is repeated and shown as its median
and range, the two sides of each ratio taking turns, and the ratios are of medians. The
machine's load is printed: a shared machine is noisy.
"""

import argparse
import os
import statistics
import sys
import threading
import time
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

# numpy asks the kernel for huge pages for its large arrays (both sides use them: numpy's
# temporaries and zelt's result blocks). Where the kernel compacts memory to find them
# (transparent_hugepage/defrag = madvise), a first touch can stall for seconds on a machine
# whose memory is fragmented; the medians leave such outliers out. ZELT_BENCH_HUGEPAGES=0
# turns numpy's advice off for both sides: numpy then pays a fault per 4 KiB page of its
# temporaries on every call, while zelt reuses its blocks, so the ratio is larger.
if os.environ.get("ZELT_BENCH_HUGEPAGES") == "0":
    os.environ["NUMPY_MADVISE_HUGEPAGE"] = "0"

import numpy as np  # noqa: E402

import zelt  # noqa: E402


def inputs(n, seed=13):
    rng = np.random.default_rng(seed)
    return dict(spot=rng.uniform(50, 150, n), strike=rng.uniform(50, 150, n), rate=rng.uniform(0.0, 0.08, n),
                maturity=rng.uniform(0.1, 3.0, n), volatility=rng.uniform(0.05, 0.6, n),
                is_call=rng.random(n) < 0.5)


def numpy_scipy(spot, strike, rate, maturity, volatility, is_call):
    """Price, delta, gamma, vega (per percentage point), theta (per calendar day) and rho (per
    percentage point) of European options without dividends."""
    from scipy.special import ndtr
    root = np.sqrt(maturity)
    sd = volatility * root
    d1 = (np.log(spot / strike) + (rate + 0.5 * volatility * volatility) * maturity) / sd
    d2 = d1 - sd
    discount = strike * np.exp(-rate * maturity)
    pdf = np.exp(-0.5 * d1 * d1) / np.sqrt(2 * np.pi)
    sign = np.where(is_call, 1.0, -1.0)
    nd1, nd2 = ndtr(sign * d1), ndtr(sign * d2)
    price = sign * (spot * nd1 - discount * nd2)
    delta = sign * nd1  # N(d1) for a call, N(d1) - 1 for a put
    gamma = pdf / (spot * sd)
    vega = spot * pdf * root / 100.0
    theta = (-spot * pdf * volatility / (2.0 * root) - sign * rate * discount * nd2) / 365.0
    rho = sign * discount * maturity * nd2 / 100.0
    return price, delta, gamma, vega, theta, rho


def c_loop_function():
    import ctypes
    root = os.path.dirname(os.path.dirname(HERE))
    path = os.environ.get("ZELT_BENCH_LOOP") or os.path.join(root, "build", "python", "libzelt_bench_loop.so")
    lib = ctypes.CDLL(path)
    f = lib.zelt_bench_black_scholes_loop
    f.restype = ctypes.c_int64
    f.argtypes = [ctypes.c_int64] + [ctypes.c_void_p] * 12
    return f, path


def idlest_cpu(cpus):
    """The CPU of `cpus` with the most idle time over one second (/proc/stat)."""
    def sample():
        idle = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cpus:
                    idle[int(name[3:])] = int(fields[3]) + int(fields[4])
        return idle
    try:
        before = sample()
        time.sleep(1.0)
        after = sample()
        return max(after, key=lambda c: after[c] - before.get(c, 0))
    except OSError:
        return max(cpus)


def timed(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return times


def timed_in_turn(fns, repeats):
    """Each function timed `repeats` times, taking turns, so that a machine whose speed drifts
    (a shared one does) slows them alike: a list of times per function."""
    times = [[] for _ in fns]
    for _ in range(repeats):
        for fn, t in zip(fns, times):
            t.extend(timed(fn, 1))
    return times


def show(label, times, unit=1e3, suffix="ms"):
    med = statistics.median(times)
    print(f"  {label:<46} {med * unit:10.3f} {suffix}  (range {min(times) * unit:.3f} .. {max(times) * unit:.3f})")
    return med


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=None,
                        help="CPU for the single-thread rows (default: the least busy over one second)")
    args = parser.parse_args()
    everything = os.sched_getaffinity(0)
    # CPU 0 takes the machine's interrupts and housekeeping: left out where another is allowed.
    cpu = args.cpu if args.cpu is not None else idlest_cpu(everything - {0} or everything)
    n, repeats = args.rows, args.repeats
    data = inputs(n)
    print(f"zelt {zelt.__version__}, engine {zelt.engine().version} ({zelt.engine().path})")
    print(f"{n} rows, {repeats} repeats; {len(everything)} CPUs; load average "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}; single-thread rows on CPU {cpu}")

    # The numbers agree before they are timed.
    z = zelt.black_scholes(**data)
    peer = numpy_scipy(**data)
    worst = max(float(np.max(np.abs(a - b) / np.maximum(1.0, np.abs(b)))) for a, b in zip(z, peer))
    loop, loop_path = c_loop_function()
    columns = [np.ascontiguousarray(data[k]) for k in ("spot", "strike", "rate", "maturity", "volatility")]
    flags = data["is_call"].astype(np.int32)
    out = [np.empty(n) for _ in range(6)]

    def run_loop(out):
        # The floor writes into result columns made once.
        loop(n, *[c.ctypes.data for c in columns], flags.ctypes.data, *[o.ctypes.data for o in out])
        return out

    run_loop(out)
    identical = all(np.array_equal(a, b) for a, b in zip(z, out))
    print(f"zelt against numpy+scipy: largest difference {worst:.1e} (relative, or absolute below 1); "
          f"zelt against the C loop: {'bit for bit' if identical else 'DIFFERENT'}")

    os.sched_setaffinity(0, {cpu})
    print(f"\n{n} prices with Greeks, per core (both sides on CPU {cpu}):")
    one_times, numpy_times, loop_times = timed_in_turn(
        [lambda: zelt.black_scholes(**data, threads=1), lambda: numpy_scipy(**data), lambda: run_loop(out)],
        repeats)
    one_thread = show("zelt, numpy arrays, threads=1", one_times)
    numpy_one = show("numpy + scipy.special.ndtr (one thread)", numpy_times)
    c_one = show("C loop calling ZQ_BlackScholes per row", loop_times)
    os.sched_setaffinity(0, everything)
    print(f"\nzelt on all {len(everything)} CPUs of the process (numpy+scipy stays on one):")
    all_times, = timed_in_turn([lambda: zelt.black_scholes(**data)], repeats)
    all_cores = show(f"zelt, numpy arrays, {len(everything)} CPUs", all_times)
    os.sched_setaffinity(0, {cpu})

    kwargs = dict(spot=100.0, strike=100.0, rate=0.05, maturity=1.0, volatility=0.2, is_call=True)
    f = zelt.black_scholes
    calls = 100_000
    scalar = [t / calls for t in timeit.repeat(lambda: f(**kwargs), number=calls, repeat=repeats)]
    print("\nOne call with scalar arguments (pinned):")
    per_call = show("zelt.black_scholes(spot=100.0, ...)", scalar, 1e6, "us")
    os.sched_setaffinity(0, everything)

    # Short calls from 8 threads at once: the Python part of each call holds the GIL, so the
    # calls cannot overlap, but they must not slow one another beyond that.
    def throughput(threads, calls_each=20_000):
        barrier = threading.Barrier(threads + 1)

        def work():
            barrier.wait()
            for _ in range(calls_each):
                f(**kwargs)

        pool = [threading.Thread(target=work) for _ in range(threads)]
        for t in pool:
            t.start()
        barrier.wait()
        start = time.perf_counter()
        for t in pool:
            t.join()
        return (time.perf_counter() - start) / (threads * calls_each)

    print("\nShort calls, time per call over all threads:")
    one = show("1 thread", [throughput(1) for _ in range(repeats)], 1e6, "us")
    eight = show("8 threads", [throughput(8) for _ in range(repeats)], 1e6, "us")

    print("\nRatios (of medians):")
    print(f"  per core: numpy+scipy / zelt threads=1       {numpy_one / one_thread:8.2f}x   (both on CPU {cpu})")
    print(f"  zelt {len(everything)} CPUs against numpy+scipy on 1       {numpy_one / all_cores:8.2f}x   "
          f"(not like for like: {len(everything)} CPUs against 1)")
    print(f"  all-CPU speed-up of zelt                     {one_thread / all_cores:8.2f}x")
    print(f"  zelt threads=1 / C loop over the export      {one_thread / c_one:8.2f}x   "
          f"(the package's and engine's overhead; target: at most 1.1x)")
    print(f"  scalar call                                  {per_call * 1e6:8.2f} us  (target: at most 5 us)")
    print(f"  8 threads / 1 thread, per call               {eight / one:8.2f}x")
    print(f"(C loop: {loop_path})")


if __name__ == "__main__":
    main()
