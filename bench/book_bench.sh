#!/usr/bin/env bash
# zelt book on a 1,000,000-row Black-Scholes book (reading, pricing and writing the results
# file), in one run, against:
#  1. a single-thread floor writing the same bytes (bench/book_floor.cpp: the file read at once,
#     fields parsed with from_chars, ZQ_BlackScholes per row, results formatted with to_chars),
#     on the same core as `zelt book --jobs 1` (the per-core ratio, the headline); then
#     `zelt book` on N cores beside it (N cores against the floor's one, labelled so);
#  2. pandas + numpy + scipy + to_csv on the same core (bench/book_pandas.py: what a user would
#     write instead; its numbers differ from zelt's in the last digits, where numpy's ndtr
#     differs from zelt's N(x), so its file has the same rows and columns, not the same bytes);
#  3. the example book scaled to 1,000,000 rows on 1 thread and on N (EXAMPLE_RUNS, default 3;
#     its single-thread run takes about a minute; 0 leaves it out);
#  4. peak memory (/usr/bin/time -v) of a 10,000,000-row Black-Scholes book.
# The cores come from the process's affinity, CPU 0 left out (it takes the machine's interrupts
# and housekeeping): the single-core runs use the last allowed CPU, the N-core runs all allowed
# but CPU 0 (CORES=list overrides, e.g. CORES=8-14). Each timing is repeated (RUNS, default 5),
# the sides of a ratio taking turns, and reported as median and range; ratios are of medians.
#   bash bench/book_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
zelt="$build/tools/cli/zelt"
floor_bin="$build/bench/zelt_book_floor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$zelt" ] || { echo "build zelt first: cmake --build $build" >&2; exit 2; }
[ -x "$floor_bin" ] || { echo "build the floor first: cmake --build $build --target zelt_book_floor" >&2; exit 2; }
# The interpreter with pandas and scipy (Debian's, or the first python3 on the path).
python=${PYTHON:-}
for candidate in /usr/bin/python3 python3; do
  [ -n "$python" ] && break
  "$candidate" -c 'import pandas, scipy' 2>/dev/null && python=$candidate
done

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

# The allowed CPUs, one a line, CPU 0 left out where another is allowed.
if [ -n "${CORES:-}" ]; then
  allowed=$(python3 -c "import sys; print('\n'.join(str(c) for part in sys.argv[1].split(',') for c in (range(int(part.split('-')[0]), int(part.split('-')[-1]) + 1))))" "$CORES")
else
  allowed=$(python3 -c "import os; a = sorted(os.sched_getaffinity(0)); print('\n'.join(str(c) for c in ([c for c in a if c != 0] or a)))")
fi
one_core=$(echo "$allowed" | tail -1)
many=$(echo "$allowed" | paste -sd,)
n=$(echo "$allowed" | wc -l)
echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start;" \
     "single-core runs on CPU $one_core, $n-core runs on CPUs $many; $runs runs each"

median() { printf '%s\n' "$@" | sort -g | awk '{t[NR]=$1} END {print t[int((NR+1)/2)]}'; }
median_range() {  # times... -> "median X s (range A-B s)"
  printf '%s\n' "$@" | sort -g | awk '{t[NR]=$1} END {printf "median %.3f s (range %.3f-%.3f s)", t[int((NR+1)/2)], t[1], t[NR]}'
}
wall() {  # command... ; the wall time of one run in seconds
  local s e
  s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }

# The floor writes the bytes the book writes.
taskset -c "$one_core" "$zelt" book "$work/bs1m.csv" --jobs 1 -o "$work/zelt.csv" 2>/dev/null
taskset -c "$one_core" "$floor_bin" "$work/bs1m.csv" "$work/floor.csv"
if cmp -s "$work/zelt.csv" "$work/floor.csv"; then same="the same bytes"; else same="DIFFERENT BYTES"; fi
echo "floor against zelt book: $same ($(wc -c < "$work/zelt.csv") bytes)"

floor_t=() one_t=() all_t=() pandas_t=()
for _ in $(seq "$runs"); do
  floor_t+=("$(wall taskset -c "$one_core" "$floor_bin" "$work/bs1m.csv" "$work/floor.csv")")
  one_t+=("$(wall taskset -c "$one_core" "$zelt" book "$work/bs1m.csv" --jobs 1 -o "$work/zelt.csv")")
  all_t+=("$(wall taskset -c "$many" "$zelt" book "$work/bs1m.csv" --jobs "$n" -o "$work/zelt.csv")")
  if [ -n "$python" ]; then
    pandas_t+=("$(taskset -c "$one_core" "$python" bench/book_pandas.py "$work/bs1m.csv" "$work/pandas.csv" 1)")
  fi
done
echo "1,000,000 Black-Scholes rows, CSV in, CSV out:"
echo "  floor, 1 thread (CPU $one_core):                  $(median_range "${floor_t[@]}")"
echo "  zelt book --jobs 1 (CPU $one_core):               $(median_range "${one_t[@]}")"
echo "  zelt book --jobs $n (CPUs $many): $(median_range "${all_t[@]}")"
[ -n "$python" ] && echo "  pandas+numpy+scipy+to_csv (CPU $one_core, in-process): $(median_range "${pandas_t[@]}")"
f=$(median "${floor_t[@]}") o=$(median "${one_t[@]}") a=$(median "${all_t[@]}")
echo "  per core: zelt book --jobs 1 / floor           $(ratio "$o" "$f")x  (same CPU, same bytes)"
echo "  zelt book on $n CPUs / floor on 1               $(ratio "$a" "$f")x  ($n CPUs against 1)"
echo "  zelt book speed-up, $n CPUs over 1              $(ratio "$o" "$a")x"
if [ -n "$python" ]; then
  p=$(median "${pandas_t[@]}")
  echo "  per core: pandas / zelt book --jobs 1          $(ratio "$p" "$o")x  (same CPU)"
  echo "  pandas on 1 CPU / zelt book on $n               $(ratio "$p" "$a")x  ($n CPUs against 1)"
  rows_p=$(wc -l < "$work/pandas.csv") rows_z=$(wc -l < "$work/zelt.csv")
  echo "  (pandas wrote $rows_p lines, zelt $rows_z; header $(head -1 "$work/pandas.csv" | cmp -s - <(head -1 "$work/zelt.csv") && echo same || echo different))"
else
  echo "  (pandas and scipy not found: PYTHON=... names an interpreter with them)"
fi

if [ "${EXAMPLE_RUNS:-3}" -gt 0 ]; then
  one=() all=()
  for _ in $(seq "${EXAMPLE_RUNS:-3}"); do
    one+=("$(wall taskset -c "$one_core" "$zelt" book "$work/example1m.csv" --jobs 1 -o "$work/out.csv")")
    all+=("$(wall taskset -c "$many" "$zelt" book "$work/example1m.csv" --jobs "$n" -o "$work/out.csv")")
  done
  echo "example book x 1,000,000 rows, 1 thread (CPU $one_core): $(median_range "${one[@]}")"
  echo "example book x 1,000,000 rows, $n threads (CPUs $many): $(median_range "${all[@]}")"
  echo "  speed-up: $(ratio "$(median "${one[@]}")" "$(median "${all[@]}")")x"
fi

peak=$( { /usr/bin/time -v "$zelt" book "$work/bs10m.csv" -o "$work/out.csv" >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
echo "zelt book, 10,000,000 rows: peak resident memory $((peak / 1024)) MB"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
