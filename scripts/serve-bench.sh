#!/usr/bin/env bash
# Requests per second of zelt-serve on 127.0.0.1, measured with wrk: a small Black-Scholes
# request and a 100-step equity tree, each on all cores, three runs of 10 s (medians and
# ranges printed); then the Black-Scholes run again while 1000 idle connections, malformed
# requests and oversized bodies hit the service, which must still answer a request at the end.
# The service runs on cores 0..N-3 and wrk on the last two (taskset), so that the client does
# not take the server's cores. Everything goes to 127.0.0.1 and stops after a bounded time.
#   bash scripts/serve-bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
serve=$build/tools/serve/zelt-serve
[ -x "$serve" ] || { echo "build zelt-serve first: cmake --build $build" >&2; exit 1; }
cores=$(nproc)
[ "$cores" -ge 4 ] || { echo "needs 4 cores or more" >&2; exit 1; }
server_cores="0-$((cores - 3))"
client_cores="$((cores - 2))-$((cores - 1))"
duration=${ZELT_BENCH_SECONDS:-10}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

taskset -c "$server_cores" "$serve" --port 0 --connections 256 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 50); do grep -q listening "$work/out" && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)\/$/\1/p' "$work/out")
url=http://127.0.0.1:$port

lua() {  # a wrk script posting $2 to $1
  printf 'wrk.method = "POST"\nwrk.path = "%s"\nwrk.body = [[%s]]\nwrk.headers["Content-Type"] = "application/json"\n' "$1" "$2"
}
lua /price/black_scholes \
  '{"spot":100,"strike":105,"rate":0.05,"maturity":0.5,"volatility":0.2,"is_call":1}' >"$work/bs.lua"
lua /price/equity_tree \
  '{"spot":100,"strike":105,"rate":0.05,"maturity":1,"volatility":0.2,"steps":100,"american_flag":1,"is_call":0}' >"$work/tree.lua"

run() {  # name script: three runs, requests per second median and range
  local name=$1 script=$2 rates=()
  for i in 1 2 3; do
    taskset -c "$client_cores" wrk -t2 -c64 -d"${duration}s" -s "$script" "$url" >"$work/wrk.txt"
    rates+=("$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")")
    bad=$(awk '/Non-2xx/ {print $5}' "$work/wrk.txt")
    [ -z "$bad" ] || echo "  run $i: $bad answers were not 200"
  done
  printf '%s\n' "${rates[@]}" | sort -n | awk -v n="$name" '{r[NR]=$1} END {printf "%-34s median %9.0f req/s  (range %.0f .. %.0f)\n", n, r[2], r[1], r[3]}'
  grep -E "Latency " "$work/wrk.txt" | sed 's/^/  last run: /'
}

echo "zelt-serve on cores $server_cores, wrk -t2 -c64 on cores $client_cores, ${duration} s a run"
run "black_scholes (one row)" "$work/bs.lua"
run "equity_tree, 100 steps, American" "$work/tree.lua"

echo "black_scholes while 1000 idle connections, malformed JSON and 2 MiB bodies arrive:"
/usr/bin/python3 - "$port" "$duration" >"$work/faults.txt" <<'PY' &
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
end = time.monotonic() + seconds
idle, answers = [], {}
for _ in range(1000):
    idle.append(socket.create_connection(("127.0.0.1", port), timeout=2))
while time.monotonic() < end:
    try:
        for body, length in ((b'{"spot": 100,', 13), (b" " * 4096, 2 << 20)):
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(b"POST /price/black_scholes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          b"Content-Length: %d\r\n\r\n" % length + body)
                code = s.recv(64).split(b" ")[1:2]
                key = code[0].decode() if code else "closed"
                answers[key] = answers.get(key, 0) + 1
    except OSError as e:
        answers[type(e).__name__] = answers.get(type(e).__name__, 0) + 1
print("  bad requests answered:", dict(sorted(answers.items())), "; idle connections held:", len(idle))
PY
faults=$!
run "black_scholes under faults" "$work/bs.lua"
wait "$faults"
cat "$work/faults.txt"
code=$(curl --noproxy '*' -s -o /dev/null -w '%{http_code}' -d '{"spot":100,"strike":105,"rate":0.05,"maturity":0.5,"volatility":0.2,"is_call":1}' "$url/price/black_scholes")
echo "after the faults: a request answered $code"
[ "$code" = 200 ]
