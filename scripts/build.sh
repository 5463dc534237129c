#!/usr/bin/env bash
# Configures and builds one configuration, warnings as errors, as CI does:
#   scripts/build.sh [normal|sanitize|release]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$kind" in
  normal)   dir=build;      flags=(-DCORVANE_WERROR=ON) ;;
  sanitize) dir=build-asan; flags=(-DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  # The optimiser of a Release build finds warnings the others do not.
  release)  dir=build-release; flags=(-DCORVANE_WERROR=ON -DCORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "usage: $0 [normal|sanitize|release]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
