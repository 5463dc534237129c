#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: a normal
# build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for kind in normal sanitize; do
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = sanitize ] && dir=build-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
if [ -x fuzz/run.sh ]; then
  fuzz/run.sh
fi
