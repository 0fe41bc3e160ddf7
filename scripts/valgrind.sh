#!/usr/bin/env bash
# The whole test suite and the example host under valgrind's memcheck: no invalid read or
# write, no use of an uninitialised value, no leak (definite, indirect or possible). A build
# of its own (build-valgrind: optimised, with debug information, no sanitizers). Takes a few
# minutes; extra arguments go to the test binary (for example --gtest_filter=EdgeSweep*).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh valgrind
build=build-valgrind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELT_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet)
"${memcheck[@]}" "$build/tests/zelt_tests" "$@"
"${memcheck[@]}" "$build/zelt_example" >/dev/null
echo "valgrind: clean"
