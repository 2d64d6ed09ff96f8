#!/usr/bin/env bash
# Builds everything and runs the whole test suite; exits non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
"$ROOT/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
export TCP_NODELAY=1
cd "$BUILD"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
