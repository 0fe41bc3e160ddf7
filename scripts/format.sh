#!/usr/bin/env bash
# Applies the project's .clang-format to the C and C++ sources tracked by git, or with
# --check lists the files that differ from it and fails. Hand-laid tables keep their layout
# between `// clang-format off` and `// clang-format on`.
#   bash scripts/format.sh           reformat in place
#   bash scripts/format.sh --check   exit 1 when a file is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$format" ]; then
  echo "format.sh: clang-format not found (bash scripts/install-deps.sh clang-format-14)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp' | grep -v '^fuzz/corpus/')
if [ "${1:-}" = "--check" ]; then
  differ=0
  for f in "${files[@]}"; do
    if ! "$format" --style=file "$f" | cmp -s - "$f"; then
      echo "not formatted: $f"
      differ=1
    fi
  done
  exit "$differ"
fi
"$format" --style=file -i "${files[@]}"
