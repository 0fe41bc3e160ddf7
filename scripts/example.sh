#!/usr/bin/env bash
# Builds zelt and runs the bundled example: a small host prices an option with a dividend schedule.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
./build/zelt_example
