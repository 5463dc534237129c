#!/usr/bin/env bash
# The main job: sets up what is missing, builds Corvane, serves the demo
# site kept in tests/data/demo-site with nginx on 127.0.0.1 and mirrors it
# with corvane into build/demo-mirror/ (logs and cache in build/demo-logs/),
# then says where to open the copy.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
scripts/build.sh normal

state="$root/build/demo-server"
mirror="$root/build/demo-mirror"
logs="$root/build/demo-logs"
stop_server() { scripts/serve_site.sh stop "$state"; }
trap stop_server EXIT

port=$(scripts/serve_site.sh start tests/data/demo-site "$state" tests/data/demo-site.nginx.conf)
echo "Demo site served on http://127.0.0.1:$port/"

# A fresh copy each time: an earlier copy in the same folder would make
# corvane ask whether to update it.
rm -rf "$mirror" "$logs"
mkdir -p "$mirror" "$logs"
build/bin/corvane "http://127.0.0.1:$port/index.html" -O "$mirror,$logs"

stop_server
trap - EXIT
echo
echo "The copy is in $mirror/"
echo "Open $mirror/index.html (the index of the copied site) in a browser."
echo "The log of the run is $logs/lkv-log.txt."
