#!/usr/bin/env bash
# Mirrors the generated site of many small pages (bench/generate_site.cc)
# from nginx on 127.0.0.1 with corvane (default settings, and with
# --keep-alive), Wget2 (8 threads) and Wget, and measures the limit beside
# them: every address of the site fetched by wrk over 8 connections (the
# time the list takes at the rate wrk reaches), and the site's tree copied
# on disk with cp -r.  For each: the median wall time of the runs
# (hyperfine), the files saved and the median peak memory of the same runs
# (GNU time); then the ratios: corvane against Wget2 (time at most 0.33,
# peak memory at most 0.4) and against the limit, the wrk time plus the
# copy time (within 3x).
#   bench/run_generated_bench.sh [pages] [runs]   (default 100000 pages, 5 runs)
#   WGET_RUNS=n   timed runs of GNU Wget: it takes many minutes on 100,000
#                 pages, so the default is 1 from 100,000 pages up (runs
#                 below); 0 leaves it out
# corvane is the Release build in build-release/bin when there is one.
# The crawl needs a link table larger than the site: -#L is given the
# pages plus a tenth.  Missing tools (nginx, wget, wget2, hyperfine, time,
# wrk) are installed first.  It ends with the rows of the table in
# bench/README.md, ready to paste, and exits non-zero when a target is
# missed.  Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-100000}
runs=${2:-5}
default_wget_runs=$runs
[ "$pages" -ge 100000 ] && default_wget_runs=1
wget_runs=${WGET_RUNS:-$default_wget_runs}
. bench/bench_lib.sh

scripts/setup.sh nginx-light wget wget2 hyperfine time wrk >/dev/null
pick_build
echo "corvane: $corvane ($(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%d)); load $(cut -d" " -f1-3 /proc/loadavg)"
echo "runs: $runs each; wget: $wget_runs"

work=$(mktemp -d /tmp/corvane-generated-bench-XXXXXX)
cleanup() {
  scripts/serve_site.sh stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT

start=$(date +%s.%N)
"$bin_dir/generate_site" --pages "$pages" --seed 1 --out "$work/site" --list "$work/urls.txt"
end=$(date +%s.%N)
site_files=$(wc -l <"$work/urls.txt")
printf 'generated %d pages (%d files, %s) in %.2f s\n' "$pages" "$site_files" \
  "$(du -sh "$work/site" | cut -f1)" "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')"
port=$(scripts/serve_site.sh start "$work/site" "$work/nginx")
start_url=http://127.0.0.1:$port/index.html
links=$((pages + pages / 10 + 1000))

# wrk over 8 connections, one to a thread: thread k asks for every 8th
# address from the k-th on, over and over.  wrk runs for a fixed time, long
# enough to go through the list more than once; the limit is the time the
# whole list takes at the rate it reached.
cat >"$work/fetch_all.lua" <<LUA
local next_id = 0
function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
end
function init(args)
  paths, at = {}, 1
  local i = 0
  for line in io.lines("$work/urls.txt") do
    if i % 8 == id then paths[#paths + 1] = wrk.format("GET", line) end
    i = i + 1
  end
end
function request()
  local r = paths[at]
  at = at % #paths + 1
  return r
end
LUA
wrk_seconds=$((site_files / 20000 + 3))

# Seconds for every address of the site at the median rate of `runs` wrk
# runs; the rates go to $work/wrk.rates.
measure_limit_fetch() {
  : >"$work/wrk.rates"
  for _ in $(seq 1 "$runs"); do
    wrk -t8 -c8 -d"${wrk_seconds}s" -s "$work/fetch_all.lua" "http://127.0.0.1:$port/" >"$work/wrk.out"
    if grep -q "Non-2xx" "$work/wrk.out"; then echo "wrk got error answers" >&2; cat "$work/wrk.out" >&2; fi
    awk '/Requests\/sec/ {print $2}' "$work/wrk.out" >>"$work/wrk.rates"
  done
  sort -n "$work/wrk.rates" | awk -v n="$site_files" '{r[NR] = $1} END {printf "%.3f", n / r[int((NR + 1) / 2)]}'
}

# The command line of one tool, mirroring into $out.
tool_command() {
  local tool=$1 out=$2
  case "$tool" in
    corvane)      echo "cd $out && $corvane $start_url -#L$links -O $out" ;;
    corvane-keep) echo "cd $out && $corvane --keep-alive $start_url -#L$links -O $out" ;;
    wget2)        echo "wget2 -q -r -l 0 -k --robots=off --max-threads=8 -P $out $start_url" ;;
    wget)         echo "wget -q -r -l inf -k -e robots=off -P $out $start_url" ;;
    cp)           echo "cp -r $work/site $out/site" ;;
  esac
}

count_files() { find "$1" -type f ! -path '*/lkv-*' | wc -l; }

declare -A time_of mem_of files_of
tools="corvane corvane-keep wget2 wget cp"
printf '%-14s %10s %9s %10s\n' tool "median s" files "peak MB"
for tool in $tools; do
  n=$runs
  if [ "$tool" = wget ]; then n=$wget_runs; [ "$n" -gt 0 ] || continue; fi
  out=$work/out-$tool
  cmd=$(tool_command "$tool" "$out")
  # sync before each run: the writes of the run before are not left for
  # this one to pay.
  read -r median peak_kb <<<"$(measure "$tool" "$n" 0 "rm -rf $out && mkdir -p $out && sync" "$cmd")"
  files=$(count_files "$out")
  rm -rf "$out"
  time_of[$tool]=$median
  mem_of[$tool]=$peak_kb
  files_of[$tool]=$files
  printf '%-14s %10s %9s %10s\n' "$tool" "$median" "$files" "$(mb "$peak_kb")"
done

time_of[wrk]=$(measure_limit_fetch)
printf '%-14s %10s   (every address at the median of %s rates: %s per s)\n' wrk "${time_of[wrk]}" \
  "$runs" "$(sort -n "$work/wrk.rates" | tr '\n' ' ')"
echo
limit=$(awk -v a="${time_of[wrk]}" -v b="${time_of[cp]}" 'BEGIN {printf "%.3f", a + b}')
echo "limit (wrk + cp): $limit s"
status=0
check() {
  if at_most "$1" "$2"; then echo "  ok    $3 $1 (target <= $2)"
  else echo "  MISS  $3 $1 (target <= $2)"; status=1; fi
}
for tool in corvane corvane-keep; do
  echo "$tool:"
  [ "${files_of[$tool]}" -ge "$site_files" ] || { echo "  MISS  saved ${files_of[$tool]} of $site_files files"; status=1; }
  check "$(ratio "${time_of[$tool]}" "${time_of[wget2]}")" 0.33 "time/wget2"
  check "$(ratio "${time_of[$tool]}" "$limit")" 3 "time/limit"
  check "$(ratio "${mem_of[$tool]}" "${mem_of[wget2]}")" 0.4 "peak memory/wget2"
  [ -n "${time_of[wget]:-}" ] && echo "        time/wget $(ratio "${time_of[$tool]}" "${time_of[wget]}")"
  echo "        peak bytes per file $(awk -v m="${mem_of[$tool]}" -v n="$site_files" 'BEGIN {printf "%.0f", m * 1024 / n}')"
done

# The rows of the table in bench/README.md.
two() { awk -v v="$1" 'BEGIN {printf "%.2f", v}'; }
echo
echo "| site | tool | median s | peak MB | time / Wget2 | memory / Wget2 | time / limit |"
echo "|---|---|---|---|---|---|---|"
first=1
for tool in corvane corvane-keep wget2 wget cp wrk; do
  [ -n "${time_of[$tool]:-}" ] || continue
  case "$tool" in
    corvane-keep) name="corvane --keep-alive" ;; wget2) name="wget2 --max-threads=8" ;;
    wget) name="wget ($wget_runs run)"; [ "$wget_runs" -eq 1 ] || name="wget ($wget_runs runs)" ;;
    cp) name="cp -r (limit, part)" ;; wrk) name="wrk -c8, every address (limit, part)" ;;
    *) name=$tool ;;
  esac
  r2="" m2="" rl="" peak=""
  [ -n "${mem_of[$tool]:-}" ] && peak=$(mb "${mem_of[$tool]}")
  case "$tool" in corvane*)
    r2=$(two "$(ratio "${time_of[$tool]}" "${time_of[wget2]}")")
    m2=$(two "$(ratio "${mem_of[$tool]}" "${mem_of[wget2]}")")
    rl=$(two "$(ratio "${time_of[$tool]}" "$limit")") ;;
  esac
  cell=""; [ $first = 1 ] && cell="generated, $pages pages"; first=0
  echo "| $cell | $name | ${time_of[$tool]} | $peak | $r2 | $m2 | $rl |"
done
echo
[ $status -eq 0 ] && echo "all targets met" || echo "some targets missed"
exit $status
