#!/usr/bin/env bash
# Fetches a few thousand small files from nginx on 127.0.0.1 through the
# slot array (sockets 8 and 32) and through plain one-request-per-connection
# clients at the same concurrency, and prints transfers per second.
#   bench/run_slots_bench.sh [file-count]
# Needs nginx (skipped when missing) and a normal build (scripts/build.sh).
# ab (apache2-utils), when present, is run as a further peer on one URL.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-3000}
nginx_bin=${NGINX:-/usr/sbin/nginx}
if [ ! -x "$nginx_bin" ]; then echo "nginx not found: benchmark skipped"; exit 0; fi
[ -x build/bin/slots_bench ] || scripts/build.sh normal >/dev/null
work=$(mktemp -d)
trap 'scripts/serve_site.sh stop "$work/state"; rm -rf "$work"' EXIT
mkdir -p "$work/site"
body=$(head -c 2048 /dev/zero | tr '\0' 'x')
for i in $(seq 0 $((files - 1))); do
  printf '<html><body>%d %s</body></html>\n' "$i" "$body" > "$work/site/f$i.html"
done
port=$(scripts/serve_site.sh start "$work/site" "$work/state")
export CORVANE_BENCH_HOST=127.0.0.1:$port CORVANE_BENCH_FILES=$files
build/bin/slots_bench --benchmark_counters_tabular=true --benchmark_min_time=2
if command -v ab >/dev/null; then
  for c in 8 32; do
    printf 'ab -c %s: ' "$c"
    ab -q -n "$files" -c "$c" "http://127.0.0.1:$port/f1.html" 2>/dev/null |
      awk '/Requests per second/ {print $4 " transfers/s"} /Failed requests/ {f=$3} END {if (f) print "failed: " f}'
  done
fi
