#!/usr/bin/env bash
# Where corvane's time goes on the generated site (100,000 pages by
# default), mirrored from nginx on 127.0.0.1 with default settings and the
# link table raised (-#L): one run under GNU time -v (wall, user, system,
# peak memory, context switches, file system writes), one under strace -c
# -f (system calls by kind, each also per saved file), one under perf
# record -g (the share of user and kernel time, the top functions by their
# own time, and the kernel time under each system call entry, children
# included).  Not a measurement of speed: strace and perf slow the run.
#   bench/run_profile.sh [pages]
#   KEEP=dir   keeps the raw outputs (time.txt, strace.txt, perf.data) there
# corvane is the Release build in build-release/bin when there is one.
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-100000}
. bench/bench_lib.sh

scripts/setup.sh nginx-light time strace linux-perf >/dev/null
pick_build
echo "corvane: $corvane ($(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%d)), $pages pages; load $(cut -d' ' -f1-3 /proc/loadavg)"

work=$(mktemp -d /tmp/corvane-profile-XXXXXX)
cleanup() {
  scripts/serve_site.sh stop "$work/nginx" || true
  if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP" && cp "$work"/time.txt "$work"/strace.txt "$work"/perf.data "$KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin_dir/generate_site" --pages "$pages" --seed 1 --out "$work/site" --list "$work/urls.txt" >/dev/null
port=$(scripts/serve_site.sh start "$work/site" "$work/nginx")
out=$work/out
table=$((pages + pages / 10 + 1000))
crawl=("$corvane" "http://127.0.0.1:$port/index.html" "-#L$table" -O "$out")
fresh() { rm -rf "$out" && mkdir -p "$out" && sync; }
first() { awk -v n="$1" 'NR <= n'; }  # unlike head, reads to the end: no broken pipe
saved() { find "$out" -type f ! -path '*/lkv-*' | wc -l; }

echo
echo "== GNU time -v"
fresh
(cd "$out" && /usr/bin/time -v -o "$work/time.txt" "${crawl[@]}" >/dev/null 2>&1) || true
files=$(saved)
grep -E 'Elapsed|User time|System time|Percent of CPU|Maximum resident|context switches|File system (inputs|outputs)' "$work/time.txt"
echo "files saved: $files"

echo
echo "== strace -c -f: system calls, and per saved file"
fresh
(cd "$out" && strace -c -f -o "$work/strace.txt" "${crawl[@]}" >/dev/null 2>&1) || true
# The summary: % time, seconds, usecs/call, calls, errors, syscall.
awk -v n="$files" '
  /^[ ]*[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ {
    name = $NF; calls = $4; errs = (NF == 6 ? $5 : 0)
    printf "%-16s %6s%% %10s s %10d calls %8.2f per file %8d errors\n", name, $1, $2, calls, calls / n, errs
  }
  /total/ { printf "%-16s %6s%% %10s s %10d calls %8.2f per file\n", "total", $1, $2, $4, $4 / n }' \
  "$work/strace.txt" | first 25

echo
echo "== perf record -g"
fresh
(cd "$out" && perf record -q -g -o "$work/perf.data" -- "${crawl[@]}" >/dev/null 2>&1) || true
echo "-- own time by object (user code against [kernel.kallsyms])"
perf report -i "$work/perf.data" --stdio --no-children -g none --sort dso 2>/dev/null | grep -E '^ +[0-9]' | first 8
echo "-- top functions by own time"
perf report -i "$work/perf.data" --stdio --no-children -g none --sort dso,sym 2>/dev/null | grep -E '^ +[0-9]' | first 25
echo "-- kernel time under each system call entry (children included)"
perf report -i "$work/perf.data" --stdio --children -g none --sort sym 2>/dev/null |
  awk '$3 == "[k]" && $4 ~ /^(do_syscall_64|__x64_sys_|__se_sys_|__do_sys_|ksys_)/ {
    name = $4; sub(/^(__x64_sys_|__se_sys_|__do_sys_|ksys_)/, "", name)
    if (name == "do_syscall_64") name = "all system calls"
    if (!seen[name]++) printf "%8s  %s\n", $1, name
  }' | first 20
