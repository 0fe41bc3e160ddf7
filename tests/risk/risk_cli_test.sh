#!/usr/bin/env bash
# zelt-risk from the shell: each subcommand's output and exit status, and the pictures.
set -euo pipefail
z="$1"
examples="$2"
zelt="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
curve="0.25:0.03,1:0.0325,2:0.0345,5:0.038,10:0.0405,30:0.0425"

# Round trip: the price at 20% volatility, then its implied volatility.
bs="--spot 100 --strike 100 --rate 0.05 --maturity 1 --dividend-yield 0 --call"
price=$("$z" risk black-scholes $bs --volatility 0.2 | awk -F, '$1 == "price" { print $2 }')
out=$("$z" implied-vol black-scholes --price "$price" $bs)
vol=$(echo "$out" | sed -n 2p | cut -d, -f1)
awk -v v="$vol" 'BEGIN { exit !(v > 0.1999999 && v < 0.2000001) }' || fail "implied vol $vol"

# The same subcommand from the zelt command itself.
out2=$("$zelt" implied-vol black-scholes --price "$price" $bs)
[ "$out2" = "$out" ] || fail "zelt implied-vol: $out2"

# Below intrinsic value: exit 1, the attainable range on standard error.
set +e
"$z" implied-vol black-scholes --price 1 --spot 100 --strike 50 --rate 0.05 --maturity 1 \
  --dividend-yield 0 --call >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "unreachable price exit $rc"
grep -q "attainable prices run from" "$work/err" || fail "no range in: $(cat "$work/err")"

# An unknown option is a usage error.
set +e
"$z" risk black-scholes --spot 100 --bogus 1 2>/dev/null
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "unknown option exit $rc"

# Risk of a swap: the key-rate deltas add up to the DV01, and --svg draws one bar per point.
"$z" risk swap --swap-start 0 --swap-maturity 7 --fixed-rate 0.04 --principal 100 --frequency 4 \
  --zero-curve "$curve" --today 20261225 --svg "$work/krd.svg" >"$work/risk.csv"
awk -F, '$1 == "dv01" { d = $2 } $1 ~ /^key_rate_/ { s += $2 }
         END { exit !(d > 0 && (s - d < 1e-12 && d - s < 1e-12)) }' "$work/risk.csv" \
  || fail "key rates do not sum to dv01: $(cat "$work/risk.csv")"
[ "$(grep -c '<rect x' "$work/krd.svg")" -ge 6 ] || fail "key-rate picture"

# A book: one row per instrument and measure, in input order.
printf 'years,rate\n0.25,0.03\n2,0.0345\n10,0.0405\n' >"$work/curve.csv"
printf 'command,spot,strike,rate,maturity,dividend_yield,volatility,is_call,bond_maturity,coupon_rate,principal,frequency,zero_curve\n' >"$work/book.csv"
printf 'bond-price,,,,,,,,5,0.05,100,2,curve.csv\nblack-scholes,100,100,0.05,1,0,0.2,1,,,,,\n' >>"$work/book.csv"
"$z" risk "$work/book.csv" --today 20261225 >"$work/book.out"
[ "$(sed -n 2p "$work/book.out" | cut -d, -f1-3)" = "2,bond_price,price" ] || fail "book order: $(cat "$work/book.out")"
grep -q '^3,black_scholes,gamma,' "$work/book.out" || fail "book gamma"

# The example pricing book, every function in it: measures for all but the two display rows.
"$z" risk "$examples/book.csv" --today 20261225 >"$work/example.out" 2>"$work/example.err" \
  || fail "example book: $(cat "$work/example.err")"
[ "$(cut -d, -f2 "$work/example.out" | sort -u | wc -l)" -ge 23 ] || fail "example book functions"
[ "$(grep -c skipped "$work/example.err")" -eq 2 ] || fail "display rows: $(cat "$work/example.err")"

# Calibration to Black cap volatilities: a picture of model against market.
printf 'start_years,end_years,cap_rate,principal,frequency,cap_flag,quote\n' >"$work/caps.csv"
for e in 1:0.032:0.22 3:0.036:0.235 5:0.038:0.215 10:0.040:0.185; do
  IFS=: read -r end k q <<<"$e"
  echo "0.25,$end,$k,1000000,4,1,$q" >>"$work/caps.csv"
done
"$z" calibrate --instruments "$work/caps.csv" --quote black-vol --zero-curve "$curve" --fit-reversion \
  --today 20261225 --svg "$work/fit.svg" >"$work/fit.out"
head -1 "$work/fit.out" | grep -q '^# volatility' || fail "fit header"
[ "$(grep -c '<rect x' "$work/fit.svg")" -ge 8 ] || fail "fit picture"
echo "zelt-risk: all checks passed"
