#!/usr/bin/env bash
# Checks that every C++ file of src/, tests/, bench/ and tools/ is as clang-format
# (.clang-format) would write it; prints each difference and exits non-zero on any.
# `clang-format -i FILE` mends a file.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FORMAT="${CLANG_FORMAT:-clang-format}"
cd "$ROOT"
mapfile -t FILES < <(git ls-files --cached --others --exclude-standard -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'tools/*.h' 'tools/*.cpp')
if ! printf '%s\0' "${FILES[@]}" | xargs -0 -P "$(nproc)" -n 20 "$FORMAT" --dry-run -Werror; then
  echo "check-format: files above differ from clang-format's layout (clang-format -i FILE)" >&2
  exit 1
fi
echo "check-format: ${#FILES[@]} files as clang-format writes them"
