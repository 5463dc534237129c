#!/usr/bin/env bash
# Sets up what is missing, builds Corvane and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh normal
build/bin/corvane -h
