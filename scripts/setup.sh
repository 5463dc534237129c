#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build and test, when they
# are missing.  Safe to run again: it does nothing once all are present.
#   scripts/setup.sh               the packages below
#   scripts/setup.sh <package>...  only those (the benchmarks' peers)
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  zlib1g-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  nginx-light
  qt6-base-dev
  groff-base desktop-file-utils
  nginx-light python3.11-doc cppreference-doc-en-html
  python-djangorestframework-doc chromium
  parallel python3-yaml
)
# npm installs the archive reader below.  Some machines carry a nodejs of
# their own that bundles npm and conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update
  $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The independent reader that the web archive tests read archives back
# with: warcio from the npm registry, beside the sources (or where
# CORVANE_WARCIO_DIR says), where the tests look for it.
warcio_dir="${CORVANE_WARCIO_DIR:-$(cd "$(dirname "$0")/.." && pwd)/.tools/warcio}"
if [ ! -d "$warcio_dir/node_modules/warcio" ]; then
  mkdir -p "$warcio_dir"
  (cd "$warcio_dir" && npm install --no-audit --no-fund --prefix . warcio@2)
fi
