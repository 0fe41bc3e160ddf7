#!/usr/bin/env bash
# Requests per second of zelt-serve on 127.0.0.1, measured with wrk: a small Black-Scholes
# request and a 100-step equity tree, each on all cores, three runs of 10 s (medians and
# ranges printed); then the Black-Scholes run again while 1000 idle connections, malformed
# requests and oversized bodies hit the service, which must still answer a request at the end.
# The service runs on cores 0..N-3 and wrk on the last two (taskset), so that the client does
# not take the server's cores. Everything goes to 127.0.0.1 and stops after a bounded time.
#   bash scripts/serve-bench.sh [build-dir]
#   bash scripts/serve-bench.sh attack [build-dir]
# attack: a service with a token, 1000 slowloris connections (one header line every 2 s, from
# ten loopback addresses 127.0.0.2..11, reconnecting when dropped) and 64 clients (from
# 127.0.1.1..64) each sending 100 MB of header lines without a token; meanwhile a client on
# 127.0.0.1 with the token prices a Black-Scholes row every 20 ms. Prints the service's peak
# and last resident memory, and the legitimate requests' latency (median, p99, max) and any
# that failed. Bounded: ZELT_ATTACK_SECONDS (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=throughput
if [ "${1:-}" = attack ]; then
  mode=attack
  shift
fi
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

if [ "$mode" = attack ]; then
  echo "bench-token" >"$work/token"
  taskset -c "$server_cores" "$serve" --port 0 --token-file "$work/token" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 50); do grep -q listening "$work/out" && break; sleep 0.1; done
  port=$(sed -n 's/.*:\([0-9]*\)\/$/\1/p' "$work/out")
  echo "zelt-serve on cores $server_cores (pid $pid), clients on $client_cores"
  taskset -c "$client_cores" /usr/bin/python3 - "$port" "$pid" "${ZELT_ATTACK_SECONDS:-20}" <<'PY'
import json, socket, statistics, sys, threading, time
port, pid, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
end = time.monotonic() + seconds
stop = threading.Event()
counts = {"slow_reconnects": 0, "flood_bytes": 0, "flood_reconnects": 0}
lock = threading.Lock()

def connect(source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s

def slowloris():
    # 1000 connections, each sends its request line and then one header line every 2 s.
    sources = ["127.0.0.%d" % (2 + i % 10) for i in range(1000)]
    socks = [None] * 1000
    while not stop.is_set():
        for i, source in enumerate(sources):
            if stop.is_set():
                break
            try:
                if socks[i] is None:
                    socks[i] = connect(source)
                    socks[i].setblocking(False)
                    socks[i].send(b"GET /catalog HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                else:
                    socks[i].send(b"X-Slow: %d\r\n" % i)
            except OSError:
                if socks[i] is not None:
                    socks[i].close()
                socks[i] = None
                with lock:
                    counts["slow_reconnects"] += 1
        stop.wait(2)
    for s in socks:
        if s is not None:
            s.close()

def flood(k):
    # 100 MB of header lines without a token, reconnecting whenever the service drops us.
    line = b"X-Fill: " + b"a" * 990 + b"\r\n"
    chunk = line * 64
    sent = 0
    while sent < 100 * 10**6 and not stop.is_set():
        try:
            with connect("127.0.1.%d" % (1 + k)) as s:
                s.sendall(b"POST /price/black_scholes HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                while sent < 100 * 10**6 and not stop.is_set():
                    s.sendall(chunk)
                    sent += len(chunk)
        except OSError:
            with lock:
                counts["flood_reconnects"] += 1
    with lock:
        counts["flood_bytes"] += sent

rss = []
def sample():
    while not stop.is_set():
        with open("/proc/%d/status" % pid) as f:
            for l in f:
                if l.startswith("VmRSS:"):
                    rss.append(int(l.split()[1]) / 1024)
        stop.wait(0.1)

body = json.dumps({"spot": 100, "strike": 105, "rate": 0.05, "maturity": 0.5, "volatility": 0.2, "is_call": 1}).encode()
request = (b"POST /price/black_scholes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer bench-token\r\n"
           b"Content-Type: application/json\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
latencies, failures = [], {}
def legitimate():
    time.sleep(1)  # the attack is under way
    while not stop.is_set():
        started = time.monotonic()
        try:
            with connect("127.0.0.1") as s:
                s.sendall(request)
                answer = b""
                while b"\r\n\r\n" not in answer:
                    piece = s.recv(4096)
                    if not piece:
                        break
                    answer += piece
                code = answer.split(b" ")[1].decode() if answer.startswith(b"HTTP/") else "none"
        except OSError as e:
            code = type(e).__name__
        latencies.append(time.monotonic() - started)
        if code != "200":
            failures[code] = failures.get(code, 0) + 1
        stop.wait(0.02)

threads = [threading.Thread(target=slowloris), threading.Thread(target=sample), threading.Thread(target=legitimate)]
threads += [threading.Thread(target=flood, args=(k,)) for k in range(64)]
for t in threads:
    t.start()
while time.monotonic() < end:
    time.sleep(0.2)

stop.set()
for t in threads:
    t.join()
time.sleep(1.5)
with open("/proc/%d/status" % pid) as f:
    after = [int(l.split()[1]) / 1024 for l in f if l.startswith("VmRSS:")][0]
lat = sorted(latencies)
p99 = lat[min(len(lat) - 1, int(0.99 * len(lat)))]
print("flood: %.0f MB sent by 64 clients (%d reconnects); slowloris: 1000 connections, %d reconnects"
      % (counts["flood_bytes"] / 1e6, counts["flood_reconnects"], counts["slow_reconnects"]))
print("resident memory: peak %.0f MB, %.1f s after the attack %.0f MB" % (max(rss), 1.5, after))
print("legitimate requests: %d, median %.1f ms, p99 %.1f ms, max %.1f ms, not 200: %s"
      % (len(lat), 1000 * statistics.median(lat), 1000 * p99, 1000 * lat[-1], failures or "none"))
ok = max(rss) < 256 and p99 < 1.0 and not failures
print("target (RSS < 256 MB, p99 < 1 s, every request answered 200):", "met" if ok else "NOT met")
sys.exit(0 if ok else 1)
PY
  exit $?
fi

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
for i in range(1000):  # from ten loopback addresses: a service takes 128 from one
    idle.append(socket.create_connection(("127.0.0.1", port), timeout=2,
                                         source_address=("127.0.0.%d" % (2 + i % 10), 0)))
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
