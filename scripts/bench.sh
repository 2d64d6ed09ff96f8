#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints medians of several runs and its target.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
"$ROOT/scripts/build.sh" >/dev/null
export QT_QPA_PLATFORM=offscreen TCP_NODELAY=1 XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
"$BUILD/bench/bench_records"
"$BUILD/bench/bench_startup"
"$BUILD/bench/bench_viewer"
"$BUILD/bench/bench_render"
"$BUILD/bench/bench_intake"
"$BUILD/bench/bench_send"
"$BUILD/bench/bench_receive"
"$BUILD/bench/bench_worklist"
"$BUILD/bench/bench_cleanup"
"$BUILD/bench/bench_search"
"$BUILD/bench/bench_snapshot"
"$BUILD/bench/bench_enhance"
"$BUILD/bench/bench_preview"
