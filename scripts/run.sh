#!/usr/bin/env bash
# Builds the workstation, lays out a program folder (default ./station) and starts it there.
# Usage: scripts/run.sh [PROGRAM_FOLDER] [-- extra arguments for quendril]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
# The program folder is the first argument unless that is already the "--" before
# the program's own arguments.
STATION="$ROOT/station"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  STATION="$1"
  shift
fi
[ "${1:-}" = "--" ] && shift
# Only what the station needs: the program, the edge program it starts and its data files.
"$ROOT/scripts/build.sh" quendril edge quendril_data
cmake --install "$BUILD" --prefix "$STATION" >/dev/null
exec "$STATION/quendril" "$@"
