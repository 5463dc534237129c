#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a short
# while on its corpus under fuzz/corpus/<target>/.  Any crash or sanitizer
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
# Crash inputs go here, outside the source tree.
artifacts=${FUZZ_ARTIFACTS:-build-fuzz/artifacts}
ls fuzz/*_fuzz.cc >/dev/null 2>&1 || exit 0
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCORVANE_FUZZ=ON -DCORVANE_WERROR=OFF \
  -DCORVANE_BENCH=OFF -DCORVANE_SHELL=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p "$artifacts"
for src in fuzz/*_fuzz.cc; do
  name=$(basename "$src" .cc)
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 build-fuzz/bin/"$name" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$artifacts/" \
    -rss_limit_mb=2048 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
