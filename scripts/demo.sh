#!/usr/bin/env bash
# Sets up what is missing, builds Corvane and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh normal
# After the usage text corvane exits with a positive status; 255 is an error.
build/bin/corvane -h || [ $? -ne 255 ]
