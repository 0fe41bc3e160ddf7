#!/usr/bin/env bash
# Builds zelt and prices the bundled example book: three dozen instruments across every export
# of the library, off a sample zero curve and dividend schedule, on all cores. One CSV row per
# instrument comes out, in the book's order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
# A fixed valuation date keeps the interest-rate rows the same whatever day it runs.
./build/tools/cli/zelt book examples/book.csv --today 2027-03-31
