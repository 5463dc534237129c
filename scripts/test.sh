#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test three times: a
# normal build, one under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a Release build (whose optimiser finds warnings of its own); then
# the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for kind in normal sanitize release; do
  scripts/build.sh "$kind"
  case "$kind" in
    normal) dir=build ;;
    sanitize) dir=build-asan ;;
    release) dir=build-release ;;
  esac
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
if [ -x fuzz/run.sh ]; then
  fuzz/run.sh
fi
