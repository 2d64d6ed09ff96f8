#!/usr/bin/env bash
# Configures and builds into ./build (or $QUENDRIL_BUILD).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
"$ROOT/scripts/setup-deps.sh"
GEN=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$BUILD/Makefile" ] && GEN=(-G Ninja)
cmake -S "$ROOT" -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE="${QUENDRIL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
