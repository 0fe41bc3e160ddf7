#!/usr/bin/env bash
# The risk subcommands of zelt from the shell: each one's output and exit status, the
# valuation date in every output, the pictures, and --help for each.
set -euo pipefail
zelt="$1"
examples="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
curve="0.25:0.03,1:0.0325,2:0.0345,5:0.038,10:0.0405,30:0.0425"
# The value of column NAME (by the header) in line 2 of a CSV output.
column() { awk -F, -v n="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == n) c = i } NR == 2 { print $c }' "$1"; }

# Round trip: the price at 20% volatility, then its implied volatility, as of the date given.
bs="--spot 100 --strike 100 --rate 0.05 --maturity 1 --dividend-yield 0 --call --today 2026-12-25"
"$zelt" risk black-scholes $bs --volatility 0.2 >"$work/bs.csv"
price=$(awk -F, '$2 == "price" { print $3 }' "$work/bs.csv")
# Full precision: the risk command's price is the pricing command's, digit for digit.
[ "$price" = "$("$zelt" black-scholes $bs --volatility 0.2 --json | sed 's/.*"price":\([^,]*\),.*/\1/')" ] \
  || fail "risk price $price is not the pricing command's"
"$zelt" implied-vol black-scholes --price "$price" $bs >"$work/iv.csv"
vol=$(column "$work/iv.csv" volatility)
awk -v v="$vol" 'BEGIN { exit !(v > 0.1999999 && v < 0.2000001) }' || fail "implied vol $vol"
[ "$(column "$work/iv.csv" today)" = 2026-12-25 ] || fail "implied vol date: $(cat "$work/iv.csv")"
"$zelt" implied-vol black-scholes --price "$price" $bs --json | grep -Eq '"today":"2026-12-25","volatility":0\.(2|1999999)' \
  || fail "implied-vol --json"

# Below intrinsic value: exit 1, the attainable range on standard error.
set +e
"$zelt" implied-vol black-scholes --price 1 --spot 100 --strike 50 --rate 0.05 --maturity 1 \
  --dividend-yield 0 --call >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "unreachable price exit $rc"
grep -q "attainable prices run from" "$work/err" || fail "no range in: $(cat "$work/err")"

# Usage errors (exit 2) naming what was wrong: an unknown option, the pricing command's
# option names only, a valuation date that is no date.
usage() {  # expected text, then the command
  local want="$1"
  shift
  set +e
  "$@" >/dev/null 2>"$work/err"
  local rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "exit $rc, not 2, for: $*"
  grep -q -- "$want" "$work/err" || fail "no '$want' in: $(cat "$work/err")"
}
usage "bogus" "$zelt" risk black-scholes --spot 100 --bogus 1
usage "zero-curve" "$zelt" risk swap --swap-start 0 --swap-maturity 7 --fixed-rate 0.04 \
  --principal 100 --frequency 4 --zero-curve "$curve"
for day in tomorrow 20270331x 20270331 2027-02-29; do
  usage "'$day' is not a date" "$zelt" implied-vol black-scholes --price 10 --spot 100 --strike 100 \
    --rate 0.05 --maturity 1 --call --today "$day"
done
usage "'20270331x' is not a date" "$zelt" risk "$examples/book.csv" --today 20270331x

# Risk of a swap: the key-rate deltas add up to the DV01, and --svg draws one bar per point.
"$zelt" risk swap --swap-start 0 --swap-maturity 7 --fixed-rate 0.04 --principal 100 --frequency 4 \
  --curve "$curve" --today 2026-12-25 --svg "$work/krd.svg" >"$work/risk.csv"
awk -F, '$2 == "dv01" { d = $3 } $2 ~ /^key_rate_/ { s += $3 }
         END { exit !(d > 0 && (s - d < 1e-12 && d - s < 1e-12)) }' "$work/risk.csv" \
  || fail "key rates do not sum to dv01: $(cat "$work/risk.csv")"
[ "$(grep -c '<rect x' "$work/krd.svg")" -ge 6 ] || fail "key-rate picture"
grep -q '^2026-12-25,rho\|^2026-12-25,dv01,.*,currency per basis point' "$work/risk.csv" \
  || fail "dv01 unit: $(cat "$work/risk.csv")"

# Yield and par rate: the par coupon prices the bond at its principal; the yield of that price
# reprices it on a flat curve.
bond="--bond-maturity 5 --principal 100 --frequency 2 --today 2026-12-25"
"$zelt" par-rate bond-price $bond --curve "$curve" >"$work/par.csv"
par=$(column "$work/par.csv" par_rate)
"$zelt" bond-price $bond --coupon-rate "$par" --curve "$curve" --json \
  | grep -Eq '"price":(100(\.0)?|99\.99999999999[0-9]*|100\.00000000000[0-9]*)[,}]' || fail "par coupon $par"
"$zelt" yield bond-price $bond --coupon-rate 0.05 --price 98 >"$work/yield.csv"
y=$(column "$work/yield.csv" yield)
"$zelt" bond-price $bond --coupon-rate 0.05 --curve "0:$y" --json | grep -Eq '"price":(98(\.0)?|97\.99999999999[0-9]*|98\.00000000000[0-9]*)[,}]' \
  || fail "yield $y does not reprice 98"

# A book: one row per instrument and measure, in input order, its id kept.
printf 'years,rate\n0.25,0.03\n2,0.0345\n10,0.0405\n' >"$work/curve.csv"
printf 'id,command,spot,strike,rate,maturity,dividend_yield,volatility,is_call,bond_maturity,coupon_rate,principal,frequency,zero_curve\n' >"$work/P&L book.csv"
printf 'b-1,bond-price,,,,,,,,5,0.05,100,2,curve.csv\n"o,1",black-scholes,100,100,0.05,1,0,0.2,1,,,,,\n' >>"$work/P&L book.csv"
"$zelt" risk "$work/P&L book.csv" --today 2026-12-25 --svg "$work/book.svg" >"$work/book.out"
[ "$(sed -n 1p "$work/book.out")" = "line,id,command,today,measure,value,unit" ] || fail "book header"
[ "$(sed -n 2p "$work/book.out" | cut -d, -f1-5)" = "2,b-1,bond-price,2026-12-25,price" ] \
  || fail "book order: $(cat "$work/book.out")"
grep -q '^3,"o,1",black-scholes,2026-12-25,gamma,' "$work/book.out" || fail "book gamma, id quoted"
# A title with & parses: the book's picture is well-formed XML.
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$work/book.svg" \
  || fail "book svg does not parse"

# Bad rows are reported by line, with exit 2, and the others measured: a flag word the catalog
# does not know, a number that is none, a row of the wrong width; ON is a true word.
# A column no function takes is named once.
printf 'command,spot,strike,rate,maturity,volatility,call,colour\nblack-scholes,100,100,0.05,1,0.2,maybe,red\n' >"$work/bad.csv"
printf 'black-scholes,100,100,0.05,1,0.2,ON,red\nblack-scholes,abc,100,0.05,1,0.2,put,red\nswap,1\n' >>"$work/bad.csv"
set +e
"$zelt" risk "$work/bad.csv" --today 2026-12-25 >"$work/bad.out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "bad book exit $rc"
for want in "line 2: call: 'maybe' is not a flag word" "line 4: .*'abc' is not a number" \
  "line 5: 2 fields, the header has 8" "ignoring columns no function takes: colour$"; do
  grep -q "$want" "$work/err" || fail "no '$want' in: $(cat "$work/err")"
done
[ "$(cut -d, -f1 "$work/bad.out" | sort -u | tr '\n' ' ')" = "3 line " ] || fail "bad book rows: $(cat "$work/bad.out")"

# The example pricing book, every function in it: measures for all but the two display rows,
# and each row's price is the price zelt book gives it.
"$zelt" risk "$examples/book.csv" --today 2026-12-25 >"$work/example.out" 2>"$work/example.err" \
  || fail "example book: $(cat "$work/example.err")"
[ "$(cut -d, -f3 "$work/example.out" | sort -u | wc -l)" -ge 23 ] || fail "example book functions"
[ "$(grep -c skipped "$work/example.err")" -eq 2 ] || fail "display rows: $(cat "$work/example.err")"
"$zelt" book "$examples/book.csv" --today 2026-12-25 --json >"$work/priced.jsonl"
python3 - "$work/example.out" "$work/priced.jsonl" <<'EOF' || fail "risk prices differ from the book's"
import csv, json, sys
risk = {r["id"]: float(r["value"]) for r in csv.DictReader(open(sys.argv[1])) if r["measure"] == "price"}
book = {}
for line in open(sys.argv[2]):
    j = json.loads(line)
    if j.get("status") == 0:
        # The function's first result: a price, a swap's value, a tree's rate gap.
        book[j["id"]] = next(j[k] for k in ("price", "value", "delta") if j.get(k) is not None)
bad = [(i, risk[i], book.get(i)) for i in risk if risk[i] != book.get(i)]
assert len(risk) >= 30 and not bad, bad
EOF

# Calibration to the example's Black cap volatilities: a picture of model against market.
"$zelt" calibrate --instruments "$examples/caps.csv" --quote-kind black-vol --curve "$examples/curve.csv" \
  --fit-reversion --today 2026-12-25 --svg "$work/fit.svg" >"$work/fit.out"
head -1 "$work/fit.out" | grep -q '^# vorlex-cap fitted as of 2026-12-25: volatility' || fail "fit header"
[ "$(sed -n 3p "$work/fit.out" | cut -d, -f2,3)" = "cap-1y,2026-12-25" ] || fail "fit rows: $(cat "$work/fit.out")"
[ "$(grep -c '<rect x' "$work/fit.svg")" -ge 8 ] || fail "fit picture"
"$zelt" calibrate --instruments "$examples/caps.csv" --quote-kind black-vol --curve "$examples/curve.csv" \
  --today 2026-12-25 --json | python3 -c 'import json, sys; j = json.load(sys.stdin); assert j["today"] == "2026-12-25" and len(j["rows"]) == 4 and j["volatility"] > 0, j' \
  || fail "calibrate --json"

# Every risk subcommand answers --help with its options and units, and is listed.
"$zelt" list >"$work/list"
"$zelt" completion bash >"$work/completion"
"$zelt" --help >"$work/help-all"
for c in implied-vol yield par-rate risk calibrate; do
  "$zelt" "$c" --help >"$work/help" || fail "$c --help"
  grep -q "^  $c " "$work/list" || fail "$c not in zelt list"
  grep -q " $c" "$work/completion" || fail "$c not in the completion"
  grep -q "^  $c " "$work/help-all" || fail "$c not in zelt --help"
done
# The completion offers a risk command's functions after it.
words=$(bash -c 'source "$1"; COMP_WORDS=(zelt implied-vol black-s); COMP_CWORD=2; _zelt; echo "${COMPREPLY[@]}"' _ "$work/completion")
[ "$words" = "black-scholes black-swap-option" ] || fail "completion after implied-vol: $words"
"$zelt" calibrate --help >"$work/help"
grep -q "cap_rate" "$work/help" || fail "calibrate --help lacks the file's columns"
"$zelt" implied-vol black-scholes --help >"$work/help"
grep -q -- "--price NUMBER" "$work/help" || fail "implied-vol black-scholes --help: --price"
! grep -q -- "--volatility NUMBER" "$work/help" || fail "implied-vol offers the volatility it solves for"
"$zelt" risk black-scholes --help >"$work/help"
grep -q "rho: currency per basis point" "$work/help" || fail "risk rho unit"
echo "zelt risk commands: all checks passed"
