#!/usr/bin/env bash
# zelt book against its floors, in one run:
#  1. 1,000,000 Black-Scholes rows priced by `zelt book` on all cores (reading and writing
#     included, output to a file) against a single-threaded C loop calling ZQ_BlackScholes on
#     the same rows (bench/book_floor.c);
#  2. the example book scaled to 1,000,000 rows on 1 thread and on 15;
#  3. peak memory (/usr/bin/time -v) of a 10,000,000-row Black-Scholes book.
# Each timing is repeated (RUNS, default 5; EXAMPLE_RUNS, default 3, for the example book, whose
# single-threaded run takes about a minute) and reported as median and range. The floor is pinned
# to one core with taskset; the books run on the cores they are given.
#   bash bench/book_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
zelt="$build/tools/cli/zelt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$zelt" ] || { echo "build zelt first: cmake --build $build" >&2; exit 2; }

cc -O2 -ffp-contract=off -Iinclude -Isafearray bench/book_floor.c -o "$work/book_floor" \
   -L"$build" -lzelt -lzelt_safearray -Wl,-rpath,"$(cd "$build" && pwd)"

python3 - "$work" <<'PY'
import random, sys, csv, os
work = sys.argv[1]
random.seed(13)
def bs_book(path, rows):
    with open(path, "w") as f:
        f.write("id,command,spot,strike,rate,maturity,volatility,call\n")
        for i in range(rows):
            f.write("r%d,black-scholes,%.4f,%.2f,%.4f,%.4f,%.4f,%d\n" % (
                i, 80 + 40 * random.random(), 90 + 20 * random.random(), 0.01 + 0.05 * random.random(),
                0.1 + 2 * random.random(), 0.1 + 0.4 * random.random(), i % 2))
bs_book(os.path.join(work, "bs1m.csv"), 1000000)
# The example book, its rows repeated to a million, its tables beside it.
with open("examples/book.csv") as f:
    lines = f.read().splitlines()
header, body = lines[0], [l for l in lines[1:] if l.strip()]
with open(os.path.join(work, "example1m.csv"), "w") as f:
    f.write(header + "\n")
    for i in range(1000000):
        f.write(body[i % len(body)] + "\n")
for table in ("curve.csv", "dividends.csv"):
    with open(os.path.join("examples", table)) as src, open(os.path.join(work, table), "w") as dst:
        dst.write(src.read())
PY
# The 10,000,000-row book: the million repeated ten times, the header once.
{ cat "$work/bs1m.csv"; for _ in 1 2 3 4 5 6 7 8 9; do tail -n +2 "$work/bs1m.csv"; done; } > "$work/bs10m.csv"

median_range() {  # times... -> "median X s (range A-B s)"
  printf '%s\n' "$@" | sort -g | awk '{t[NR]=$1} END {printf "median %.3f s (range %.3f-%.3f s)", t[int((NR+1)/2)], t[1], t[NR]}'
}
time_runs() {  # count command... ; prints the wall times of count runs
  local count=$1 out=()
  shift
  for _ in $(seq "$count"); do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    out+=("$(echo "$e - $s" | bc -l)")
  done
  echo "${out[@]}"
}

cores=$(nproc)
echo "machine: $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
floor_line=$(taskset -c 0 "$work/book_floor" "$work/bs1m.csv" "$runs")
echo "$floor_line"
floor=$(echo "$floor_line" | sed -E 's/.*median ([0-9.]+) s.*/\1/')
book_all=$(time_runs "$runs" "$zelt" book "$work/bs1m.csv" -o "$work/out.csv")
echo "zelt book, 1,000,000 Black-Scholes rows, all cores: $(median_range $book_all)"
book_med=$(printf '%s\n' $book_all | sort -g | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}')
echo "  ratio to the C loop: $(echo "$book_med / $floor" | bc -l | xargs printf '%.2f')x"

one=$(time_runs "${EXAMPLE_RUNS:-3}" taskset -c 0 "$zelt" book "$work/example1m.csv" --jobs 1 -o "$work/out.csv")
many=$(time_runs "${EXAMPLE_RUNS:-3}" taskset -c 0-14 "$zelt" book "$work/example1m.csv" --jobs 15 -o "$work/out.csv")
echo "example book x 1,000,000 rows, 1 thread (core 0):      $(median_range $one)"
echo "example book x 1,000,000 rows, 15 threads (cores 0-14): $(median_range $many)"
m1=$(printf '%s\n' $one | sort -g | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}')
m15=$(printf '%s\n' $many | sort -g | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}')
echo "  speed-up: $(echo "$m1 / $m15" | bc -l | xargs printf '%.2f')x"

peak=$( { /usr/bin/time -v "$zelt" book "$work/bs10m.csv" -o "$work/out.csv" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
echo "zelt book, 10,000,000 rows: peak resident memory $((peak / 1024)) MB"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
