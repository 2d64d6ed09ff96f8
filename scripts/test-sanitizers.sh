#!/usr/bin/env bash
# Builds the whole suite a second time with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-asan (or $QUENDRIL_SANITIZE_BUILD) and runs it like scripts/test.sh. A
# memory fault, a leak in our own code or undefined behaviour fails the test that met
# it; non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# Never the plain build's folder, even when QUENDRIL_BUILD names it.
export QUENDRIL_BUILD="${QUENDRIL_SANITIZE_BUILD:-$ROOT/build-asan}"
export QUENDRIL_SANITIZE=ON
# Instrumented code runs two to four times slower; the tests' own time limits are
# stretched by the build itself, ctest's by this factor.
export QUENDRIL_TEST_TIME_SCALE=4
# The first report ends the process with a stack trace. These settings also hold for the
# build, which runs the test programs to list their tests and the language-table tool.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp:print_suppressions=0"
exec "$ROOT/scripts/test.sh" "$@"
