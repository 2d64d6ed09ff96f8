#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the C++ files a change touches, or over
# every file with --all; non-zero on any finding.
# Usage: scripts/check-tidy.sh [BASE | --all]
#   BASE   the branch or commit the change starts from (default origin/main, else main);
#          the files that differ from where HEAD left it, committed or not, are checked.
#          A changed header is checked through the sources that include it.
#   --all  every source of the build.
# Uses the compile commands of ./build (or $QUENDRIL_BUILD), configuring it when needed;
# runs one clang-tidy per core.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
TIDY="${CLANG_TIDY:-clang-tidy}"
cd "$ROOT"

if [ ! -f "$BUILD/compile_commands.json" ]; then
  "$ROOT/scripts/setup-deps.sh"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${QUENDRIL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi

# The project's own sources that the build compiles (not the files it generates).
mapfile -t BUILT < <(python3 - "$BUILD/compile_commands.json" "$ROOT" <<'EOF'
import json, os, sys
root = os.path.realpath(sys.argv[2])
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry['directory'], entry['file']))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in ('src', 'tests', 'bench', 'tools'):
        print(rel)
EOF
)

FILES=()
if [ "${1:-}" = "--all" ]; then
  FILES=("${BUILT[@]}")
else
  BASE="${1:-}"
  if [ -z "$BASE" ]; then
    for b in origin/main main HEAD~1; do
      if git rev-parse -q --verify "$b^{commit}" >/dev/null; then
        BASE="$b"
        break
      fi
    done
    # A clone holding HEAD alone: only its own commit can be compared, so all is checked.
    [ -n "$BASE" ] || exec "$0" --all
  fi
  FORK="$(git merge-base "$BASE" HEAD)" || {
    echo "check-tidy: $BASE is not known here (fetch it, or name another BASE)" >&2
    exit 1
  }
  # On BASE itself the change is the last commit.
  if [ "$FORK" = "$(git rev-parse HEAD)" ]; then FORK="$(git rev-parse HEAD~1)"; fi
  mapfile -t CHANGED < <(git diff --name-only --diff-filter=ACMR "$FORK" -- \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h')
  declare -A PICK=()
  for f in "${CHANGED[@]}"; do
    case "$f" in
      *.cpp) PICK["$f"]=1 ;;
      *.h)
        # Headers are checked inside the built sources that include them by name.
        name="$(basename "$f" | sed 's/\./\\./g')"
        for src in "${BUILT[@]}"; do
          if grep -qE "#include [\"<]([^\">]*/)?${name}[\">]" "$src"; then PICK["$src"]=1; fi
        done
        ;;
    esac
  done
  for f in "${!PICK[@]}"; do
    if printf '%s\n' "${BUILT[@]}" | grep -qxF "$f"; then
      FILES+=("$f")
    else
      echo "check-tidy: $f is not in this build's compile commands; not checked" >&2
    fi
  done
fi

if [ ${#FILES[@]} -eq 0 ]; then
  echo "check-tidy: no C++ source to check"
  exit 0
fi

echo "check-tidy: ${#FILES[@]} file(s), $(nproc) at a time"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
# Each file's report goes to its own log, so that parallel runs do not mix their lines.
start=$SECONDS
status=0
printf '%s\n' "${FILES[@]}" | sort | xargs -P "$(nproc)" -I{} sh -c '
  log="$1/$(echo "$2" | tr / _).log"
  if ! "$3" -p "$4" --quiet "$2" >"$log" 2>&1; then echo "$2" >>"$1/failed"; fi
' sh "$OUT" {} "$TIDY" "$BUILD" || status=1
if [ -f "$OUT/failed" ]; then
  while read -r f; do
    echo "== $f"
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' \
      "$OUT/$(echo "$f" | tr / _).log" || true
  done < <(sort "$OUT/failed")
  echo "check-tidy: findings in $(wc -l <"$OUT/failed") of ${#FILES[@]} file(s) ($((SECONDS - start)) s)" >&2
  exit 1
fi
[ $status -eq 0 ] || { echo "check-tidy: clang-tidy could not run" >&2; exit 1; }
echo "check-tidy: no findings in ${#FILES[@]} file(s) ($((SECONDS - start)) s)"
