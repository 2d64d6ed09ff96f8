#!/usr/bin/env bash
# Builds everything and runs the whole test suite; exits non-zero on any failure.
# Usage: scripts/test.sh [--quick] [ctest options]
#   --quick  only the tests labelled unit: pure logic, no window, no network, no kills
#            (the labels are set in tests/CMakeLists.txt).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUENDRIL_BUILD:-$ROOT/build}"
QUICK=0
if [ "${1:-}" = "--quick" ]; then
  QUICK=1
  shift
fi
"$ROOT/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
export TCP_NODELAY=1
cd "$BUILD"
SCALE="${QUENDRIL_TEST_TIME_SCALE:-1}"
if [ $QUICK -eq 1 ]; then
  exec ctest --output-on-failure --timeout $((600 * SCALE)) -j "$(nproc)" -L '^unit$' "$@"
fi
# The tests that scan from SANE's "test" backend run on their own. That backend stops
# its reader thread with an asynchronous cancel; when the cancel lands inside malloc
# the thread deadlocks on its own arena lock and sane_cancel never returns (about one
# run in forty, inside libsane-test, not in this program). Such a test is stopped after
# a minute and run again, at most five times in all; only a stopped test runs again, a
# test that fails (or meets a sanitizer) fails the run.
# QUENDRIL_TEST_TIME_SCALE (a whole number, default 1) stretches both time limits for
# slower builds such as the sanitizer build.
SCANNER_TESTS='^(AcquisitionSane|AcquisitionXRay)\.|^Road\.AnAcquisitionFromTheImageSource'
ctest --output-on-failure --timeout $((600 * SCALE)) -j "$(nproc)" -E "$SCANNER_TESTS" "$@"
# Under the sanitizers (scripts/test-sanitizers.sh) these tests run without LeakSanitizer,
# for the same cancel: the reader thread dies holding its buffers, in a backend SANE has
# unloaded by exit so that no suppression can name it, or holding the allocator's lock,
# on which the leak check at exit would wait for ever. Memory errors and undefined
# behaviour are still caught in them.
SCANNER_ENV=()
if [ -n "${ASAN_OPTIONS:-}" ]; then SCANNER_ENV=(env "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0"); fi
"${SCANNER_ENV[@]}" ctest --output-on-failure --timeout $((60 * SCALE)) --repeat after-timeout:5 -j "$(nproc)" -R "$SCANNER_TESTS" "$@"
