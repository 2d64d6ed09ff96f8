#!/usr/bin/env bash
# Configures and builds into ./build (or $QUENDRIL_BUILD): everything, or only the targets
# named as arguments (scripts/build.sh quendril edge). QUENDRIL_SANITIZE=ON|OFF, when set,
# turns the sanitizer build on or off for that folder; QUENDRIL_WERROR=ON|OFF likewise
# makes compiler warnings stop the build (CI turns it on).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
"$ROOT/scripts/setup-deps.sh"
GEN=()
OPTS=()
if [ -n "${QUENDRIL_SANITIZE:-}" ]; then OPTS+=(-DQUENDRIL_SANITIZE="$QUENDRIL_SANITIZE"); fi
if [ -n "${QUENDRIL_WERROR:-}" ]; then OPTS+=(-DQUENDRIL_WERROR="$QUENDRIL_WERROR"); fi
command -v ninja >/dev/null 2>&1 && [ ! -f "$BUILD/Makefile" ] && GEN=(-G Ninja)
cmake -S "$ROOT" -B "$BUILD" "${GEN[@]}" "${OPTS[@]}" -DCMAKE_BUILD_TYPE="${QUENDRIL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
TARGETS=()
if [ $# -gt 0 ]; then TARGETS=(--target "$@"); fi
cmake --build "$BUILD" --parallel "$(nproc)" "${TARGETS[@]}"
