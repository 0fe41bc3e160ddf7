"""A generated book under curve scenarios on Dask clusters of 1, 2 and 4 workers (3 threads
each, real worker processes on this machine) beside the local engine on the same 12 threads,
all in one run. Prints each configuration's median and range over the repeats, and the ratios
the scaling targets name (1 worker / 4 workers, and 4 workers / local).

    PYTHONPATH=python /usr/bin/python3 python/bench/bench_distributed.py [--rows 1000000]
        [--scenarios 20] [--repeats 5] [--partition-rows N (default: chosen from each cluster's threads)]
        [--workers 1,2,4] [--no-pin]

Each worker stands for a machine of 3 cores: it is pinned to 3 CPUs of its own, and the client
and the scheduler to the CPUs after the workers' (on a machine of more than 12); the local
engine runs on the workers' 12. --no-pin leaves every process on every CPU.

Every cluster is started before the first run, and each repeat runs every configuration in
turn (local, 1, 2 and 4 workers), so that a shared machine's drifts in speed fall on each.

The machine's load average is printed before and after: on a shared machine, read the ratios
with it."""

import argparse
import contextlib
import os
import statistics
import time

# numpy asks the kernel for huge pages for its large arrays; where the kernel then compacts
# memory to find them (transparent_hugepage/defrag = madvise), each process's first few hundred
# megabytes cost seconds to touch (measured here: 2.0 s for a 168 MB array, 0.08 s without).
# Off for every configuration alike: this process and the worker processes it starts.
os.environ.setdefault("NUMPY_MADVISE_HUGEPAGE", "0")

import numpy as np  # noqa: E402

# The generated book's curves: the example curve (examples/curve.csv) and a second one a few
# basis points higher, each named by the rows that take it.
CURVES = {
    "curve.csv": [(0.25, 0.030), (0.5, 0.032), (1, 0.035), (2, 0.038), (3, 0.040), (5, 0.042), (7, 0.043),
                  (10, 0.044)],
    "second": [(0.5, 0.036), (1, 0.037), (2, 0.039), (5, 0.043), (10, 0.046), (30, 0.047)],
}


def generated_book(n, seed=1):
    """n rows of equity options and curve instruments, a few of each function, random terms:
    a pandas DataFrame with an `id` for each row."""
    import pandas as pd

    rng = np.random.default_rng(seed)
    kinds = np.array(["black_scholes", "barrier", "bond_price", "swap", "black_cap", "vorlex_cap",
                      "black_swap_option"])
    function = kinds[rng.integers(0, len(kinds), n)]
    curve = np.where(rng.random(n) < 0.7, "curve.csv", "second")
    equity = np.isin(function, ["black_scholes", "barrier"])
    frame = pd.DataFrame({
        "id": [f"r{i}" for i in range(n)],
        "function": function,
        "spot": np.where(equity, rng.uniform(80, 120, n), np.nan),
        "strike": np.where(equity, rng.uniform(80, 120, n), np.nan),
        "rate": np.where(equity, rng.uniform(0.0, 0.06, n), np.nan),
        "maturity": np.where(equity, rng.uniform(0.1, 3, n), np.nan),
        "volatility": np.where(function == "vorlex_cap", rng.uniform(0.005, 0.015, n), rng.uniform(0.1, 0.4, n)),
        "is_call": rng.integers(0, 2, n),
        "barrier": np.where(function == "barrier", rng.uniform(60, 75, n), np.nan),
        "barrier_type": np.where(function == "barrier", "down-out", ""),
        "bond_maturity": rng.uniform(1, 10, n).round(2),
        "coupon_rate": rng.uniform(0.01, 0.06, n),
        "principal": 100.0,
        "frequency": rng.choice([1, 2, 4], n),
        "zero_curve": np.where(equity, "", curve),
        "swap_start": 0.0,
        "swap_maturity": rng.uniform(2, 10, n).round(2),
        "fixed_rate": rng.uniform(0.02, 0.05, n),
        "option_maturity": rng.uniform(0.5, 2, n).round(2),
        "receive_fixed_flag": rng.integers(0, 2, n),
        "start_years": 0.25,
        "end_years": rng.uniform(2, 10, n).round(2),
        "cap_rate": rng.uniform(0.02, 0.05, n),
        "cap_flag": rng.integers(0, 2, n),
        "reversion": 0.1,
    })
    return frame


def scenario_list(count):
    """Parallel shifts from -50 to +50 basis points, and key-rate shifts of 10 basis points."""
    from zelt import distributed as zd
    out = [zd.parallel(s) for s in np.linspace(-0.005, 0.005, max(count - count // 4, 1))]
    tenors = [1, 2, 5, 10]
    for k in range(count - len(out)):
        t = tenors[k % len(tenors)]
        out.append(zd.shifts([(t - 0.5, 0.0), (t, 0.001), (t + 0.5, 0.0)], name=f"key{t}y#{k}"))
    return out


def _pin(cpus):
    """Every thread of this process (and those it starts later) onto these CPUs."""
    for thread in os.listdir("/proc/self/task"):
        try:
            os.sched_setaffinity(int(thread), cpus)
        except OSError:  # a thread that ended meanwhile
            pass
    return sorted(cpus)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--scenarios", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--partition-rows", type=int, default=None)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--no-pin", action="store_true",
                        help="leave every process on all the CPUs (default: each worker on 3 of its own)")
    args = parser.parse_args()

    from distributed import Client, LocalCluster

    from zelt import distributed as zd

    book = generated_book(args.rows)
    scenarios = scenario_list(args.scenarios)
    common = dict(today="2027-03-31", tables=CURVES, partition_rows=args.partition_rows)
    print(f"{args.rows} rows x {len(scenarios)} scenarios, partitions of "
          f"{args.partition_rows or 'at most %d' % zd.PARTITION_ROWS} rows; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    times = {}
    reference = None
    configurations = [int(w) for w in args.workers.split(",")]
    # Each worker stands for a machine of 3 cores: worker i runs on CPUs 3i .. 3i + 2 of those this
    # process may use, and this process (the client, the scheduler and the workers' nannies) on
    # the CPUs after them, as a client and scheduler on machines of their own would. The local
    # engine runs on the workers' 12 CPUs.
    cpus = sorted(os.sched_getaffinity(0))
    engine_cpus = cpus[:12]
    pin = not args.no_pin and len(cpus) > 3 * max(configurations) and len(cpus) > 12
    if pin:
        client_cpus = cpus[max(12, 3 * max(configurations)):]
        _pin(set(client_cpus))
        print(f"workers pinned 3 CPUs each ({cpus[0]}-{cpus[3 * max(configurations) - 1]}), the client and "
              f"scheduler on {client_cpus[0]}-{client_cpus[-1]}, the local engine on {engine_cpus[0]}-{engine_cpus[-1]}")
    else:
        print("every process on every CPU" + ("" if args.no_pin else f" (too few CPUs to pin: {len(cpus)})"))
    with contextlib.ExitStack() as running:
        # Every cluster is started first, and each repeat runs every configuration in turn, so
        # that the machine's drifts in speed (a shared machine's) fall on each alike.
        clients = {}
        for workers in configurations:
            cluster = running.enter_context(LocalCluster(n_workers=workers, threads_per_worker=3, processes=True,
                                                         dashboard_address=":0"))
            clients[workers] = running.enter_context(Client(cluster))
            if pin:
                for i, address in enumerate(clients[workers].nthreads()):
                    clients[workers].run(_pin, set(cpus[3 * i:3 * i + 3]), workers=[address])
            zd.price_scenarios(clients[workers], book[:50_000], scenarios, **common)  # the workers' imports
        same = {}
        for _ in range(args.repeats):
            if pin:
                _pin(set(engine_cpus))
            t = time.perf_counter()
            # The local engine: the whole book as one partition in this process, on 12 threads.
            reference = zd.price_scenarios(None, book, scenarios, threads=12, **dict(common, partition_rows=len(book)))
            times.setdefault("local, 12 threads", []).append(time.perf_counter() - t)
            if pin:
                _pin(set(client_cpus))
            for workers, client in clients.items():
                t = time.perf_counter()
                got = zd.price_scenarios(client, book, scenarios, **common)
                times.setdefault(f"{workers} worker(s) x 3 threads", []).append(time.perf_counter() - t)
                same[workers] = same.get(workers, True) and got.drop(columns="error").equals(
                    reference.drop(columns="error"))
                del got
        for workers in configurations:
            print(f"{workers} worker(s): results {'bit-identical to' if same[workers] else 'DIFFER from'} "
                  "the local engine's in every repeat")
    for name, ts in times.items():
        print(f"{name:24s} median {statistics.median(ts):7.2f} s  range {min(ts):.2f}-{max(ts):.2f} s  "
              f"({statistics.median(ts) / (args.rows * len(scenarios)) * 1e9:.0f} ns per price)")
    median = {k: statistics.median(v) for k, v in times.items()}
    if "1 worker(s) x 3 threads" in median and "4 worker(s) x 3 threads" in median:
        each = sorted(a / b for a, b in zip(times["1 worker(s) x 3 threads"], times["4 worker(s) x 3 threads"]))
        print(f"1 worker / 4 workers: {median['1 worker(s) x 3 threads'] / median['4 worker(s) x 3 threads']:.2f}x "
              f"(target at least 3; repeat by repeat {', '.join(f'{r:.2f}' for r in each)})")
        print(f"4 workers / local:    {median['4 worker(s) x 3 threads'] / median['local, 12 threads']:.2f}x "
              f"(target at most 1.5)")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
