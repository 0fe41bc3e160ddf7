#!/usr/bin/env bash
# zelt.dll, cross-compiled with mingw-w64 and tested under Wine against the Linux build.
#
#   bash scripts/windows.sh        x86-64: build-windows/, run by scripts/test.sh
#   bash scripts/windows.sh --32   32-bit x86: build-windows32/; needs Debian's i386
#                                  architecture for wine32 (added when run as root), so CI
#                                  runs it (.ci/run) and scripts/test.sh does not
#
# Steps: build libzelt.so and zelt.dll; check the DLL's export table (exactly the names of
# exports/exported_names.txt, undecorated) and its imports (system DLLs only); run the test
# host on Linux and under Wine on the same pinned date (faketime: the interest-rate exports
# price as of the local date); the Windows run checks statuses and display grids itself and
# compares every result with the Linux run's.
set -euo pipefail
cd "$(dirname "$0")/.."

bits=64
case "${1:-}" in
  "") ;;
  --32) bits=32 ;;
  *) echo "usage: $0 [--32]" >&2; exit 2 ;;
esac

if [ "$bits" = 32 ]; then
  triplet=i686-w64-mingw32
  build=build-windows32
  wine=/usr/lib/wine/wine
  wine_packages=(g++-mingw-w64-i686 wine32:i386)
  export WINEARCH=win32
else
  triplet=x86_64-w64-mingw32
  build=build-windows
  wine=/usr/lib/wine/wine64
  wine_packages=(g++-mingw-w64-x86-64 wine64)
  export WINEARCH=win64
fi

# ---- What the run needs (installed when root; other helpers may hold apt: one at a time) --
if [ "$bits" = 32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "wine32 needs Debian's i386 architecture: as root, dpkg --add-architecture i386" >&2
    exit 1
  fi
  flock /tmp/apt.lock dpkg --add-architecture i386
  flock /tmp/apt.lock apt-get update -qq
fi
flock /tmp/apt.lock bash scripts/install-deps.sh faketime "${wine_packages[@]}"

# ---- Builds --------------------------------------------------------------------------------
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target zelt zelt_windows_host >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-${triplet%%-*}.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
dll="$build/zelt.dll"

# ---- The export table: exactly the 24 names, undecorated; imports: system DLLs only -------
objdump="$triplet-objdump"
exported=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]\+\([^[:space:]]\+\)$/\1/p' | sort)
expected=$(grep '^ZQ_' exports/exported_names.txt | sort)
if [ "$exported" != "$expected" ]; then
  echo "FAIL $dll exports other names than exports/exported_names.txt:" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ "$imports" != "kernel32.dll msvcrt.dll oleaut32.dll " ]; then
  echo "FAIL $dll imports $imports(expected kernel32, msvcrt and oleaut32 only)" >&2
  exit 1
fi
echo "$dll: exports the $(echo "$exported" | wc -l) names of exports/exported_names.txt, undecorated; imports $imports"

# docs/windows.md is generated from include/zelt.h; on 32-bit x86 each export is a standard
# call whose argument bytes (its name@bytes before --kill-at drops the decoration) are the
# ones the declarations there state.
/usr/bin/python3 scripts/windows_declarations.py --check
if [ "$bits" = 32 ]; then
  decorated=$("$triplet-nm" -g "$build"/CMakeFiles/zelt.dir/exports/*.obj |
              sed -n 's/.* T _\(ZQ_[A-Za-z0-9_]*\)@\([0-9]*\)$/\1 \2/p' | LC_ALL=C sort)
  if [ "$decorated" != "$(/usr/bin/python3 scripts/windows_declarations.py --bytes | LC_ALL=C sort)" ]; then
    echo "FAIL the 32-bit exports are not the standard calls docs/windows.md declares:" >&2
    diff <(/usr/bin/python3 scripts/windows_declarations.py --bytes | LC_ALL=C sort) <(echo "$decorated") >&2 || true
    exit 1
  fi
  echo "$dll: 24 standard calls, with the argument bytes of docs/windows.md"
fi

# ---- Linux reference and Windows run, on one date ------------------------------------------
# Both runs price on the same local date: a pinned one through faketime for the x86-64 run.
# 32-bit Wine does not start under faketime, so the --32 runs share today's date instead; the
# host records the date at its start and end, and the comparison fails on any mismatch (a run
# across midnight is simply repeated).
# NO_FAKE_STAT: file times stay real, or Wine would take its prefix for stale on every run.
export NO_FAKE_STAT=1
if [ "$bits" = 64 ]; then
  on_date=("$PWD/scripts/pinned-clock" -f '@2029-06-15 10:00:00')  # from then on, the clock runs
else
  on_date=()
fi
out="$build/compare"
mkdir -p "$out"
# The Linux build's results depend on the processor: glibc picks FMA versions of exp, log and
# pow where the processor has FMA, generic ones elsewhere. One reference run with each; every
# Windows result must lie within a few ulps of one of them.
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA "${on_date[@]}" \
  build/tests/windows/zelt_windows_host "$out/linux-generic.txt" >/dev/null
"${on_date[@]}" build/tests/windows/zelt_windows_host "$out/linux-native.txt" >/dev/null

export WINEDEBUG=-all WINEPREFIX="$PWD/$build/wine-prefix"
if [ ! -d "$WINEPREFIX" ]; then  # on the real clock: Wine's first start waits on timers
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
# On 32-bit x86 the DLL's exp, log and pow are Wine's i386 msvcrt's, a third set beside
# glibc's two. On an AMD EPYC host (AVX-512) one of them rounds an intermediate of the
# table-model tree floor otherwise than both glibc versions, and the tree magnifies that to
# 84 ulps (8 on the earlier build machine, where every value matched one reference): the
# 32-bit bound is 128 ulps, 4 for x86-64.
max_ulps=4
[ "$bits" = 64 ] || max_ulps=128
(cd "$build" && "${on_date[@]}" "$wine" zelt_windows_host.exe compare/windows.txt \
   --reference compare/linux-generic.txt --reference compare/linux-native.txt \
   --max-ulps "$max_ulps")
