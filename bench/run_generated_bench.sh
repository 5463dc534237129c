#!/usr/bin/env bash
# Mirrors the generated site of many small pages (bench/generate_site.cc)
# from nginx on 127.0.0.1 with corvane (default settings, and with
# --keep-alive), Wget2 (8 threads) and Wget, and measures the limit beside
# them: every address of the site fetched by wrk over 8 connections (the
# time the list takes at the rate wrk reaches), and the site's tree copied
# on disk with cp -r.  For each: the median wall
# time of the runs (hyperfine), the files saved and the peak memory
# (/usr/bin/time -v); then the ratios: corvane against Wget2 (target at
# most 0.33) and against the limit, the wrk time plus the copy time
# (target within 3x).
#   bench/run_generated_bench.sh [pages] [runs]   (default 100000 pages, 5 runs)
# The crawl needs a link table larger than the site: -#L is given the
# pages plus a tenth.  Missing tools (nginx, wget, wget2, hyperfine, time,
# wrk) are installed first.  Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-100000}
runs=${2:-5}

scripts/setup.sh nginx-light wget wget2 hyperfine time wrk >/dev/null
[ -x build/bin/corvane ] && [ -x build/bin/generate_site ] || scripts/build.sh normal >/dev/null
corvane=$(pwd)/build/bin/corvane

work=$(mktemp -d /tmp/corvane-generated-bench-XXXXXX)
cleanup() {
  scripts/serve_site.sh stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT

start=$(date +%s.%N)
build/bin/generate_site --pages "$pages" --seed 1 --out "$work/site" --list "$work/urls.txt"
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }

declare -A time_of mem_of
printf '%-14s %10s %9s %10s\n' tool "median s" files "peak MB"
for tool in corvane corvane-keep wget2 wget cp; do
  out=$work/out-$tool
  cmd=$(tool_command "$tool" "$out")
  # wget returns 8 when some links fail; the count of files shows it.
  hyperfine --style none --runs "$runs" -i \
    --prepare "rm -rf $out && mkdir -p $out && sync" \
    --export-csv "$work/$tool.csv" "$cmd" >/dev/null 2>&1
  median=$(awk -F, 'NR == 2 {printf "%.3f", $4}' "$work/$tool.csv")
  rm -rf "$out" && mkdir -p "$out"
  /usr/bin/time -v -o "$work/$tool.time" sh -c "$cmd" >/dev/null 2>&1 || true
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$tool.time")
  files=$(count_files "$out")
  time_of[$tool]=$median
  mem_of[$tool]=$peak_kb
  printf '%-14s %10s %9s %10.1f\n' "$tool" "$median" "$files" "$(ratio "$peak_kb" 1024)"
  rm -rf "$out"
done

time_of[wrk]=$(measure_limit_fetch)
printf '%-14s %10s   (every address at the median of %s rates: %s per s)\n' wrk "${time_of[wrk]}" \
  "$runs" "$(sort -n "$work/wrk.rates" | tr '\n' ' ')"
echo
limit=$(awk -v a="${time_of[wrk]}" -v b="${time_of[cp]}" 'BEGIN {printf "%.3f", a + b}')
echo "limit (wrk + cp): $limit s"
status=0
for tool in corvane corvane-keep; do
  r2=$(ratio "${time_of[$tool]}" "${time_of[wget2]}")
  rw=$(ratio "${time_of[$tool]}" "${time_of[wget]}")
  rl=$(ratio "${time_of[$tool]}" "$limit")
  rm_=$(ratio "${mem_of[$tool]}" "${mem_of[wget2]}")
  printf '%-14s time/wget2 %.2f (target <= 0.33)  time/wget %.2f  time/limit %.2f (<= 3)  memory/wget2 %.2f (<= 0.4)  peak bytes per file %.0f\n' \
    "$tool" "$r2" "$rw" "$rl" "$rm_" "$(awk -v m="${mem_of[$tool]}" -v n="$site_files" 'BEGIN {print m * 1024 / n}')"
  awk -v a="$r2" -v b="$rl" -v c="$rm_" 'BEGIN {exit !(a <= 0.33 && b <= 3 && c <= 0.4)}' || status=1
done
[ $status -eq 0 ] && echo "all targets met" || echo "some targets missed"
exit $status
