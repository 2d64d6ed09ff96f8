#!/usr/bin/env bash
# Builds the workstation, lays out a program folder (default ./station) and starts it there.
# Usage: scripts/run.sh [PROGRAM_FOLDER] [-- extra arguments for quendril]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
STATION="${1:-$ROOT/station}"
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
"$ROOT/scripts/build.sh"
cmake --install "$BUILD" --prefix "$STATION" >/dev/null
exec "$STATION/quendril" "$@"
