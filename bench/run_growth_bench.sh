#!/usr/bin/env bash
# How corvane's time and memory grow with the site: mirrors generated sites
# (bench/generate_site.cc) of 10,000, 30,000, 100,000 and 300,000 pages
# from nginx on 127.0.0.1, default settings with the link table raised to
# the pages plus a tenth (-#L), and prints for each size the median wall
# time of the runs (hyperfine), the time per saved file and the median
# peak memory of the same runs (GNU time).  Then a least-squares line of
# peak memory against links (the addresses of the site, each one entry of
# the link table): its slope is the bytes per link and its value at zero
# the fixed base.  Targets: the time per file of the largest site at most
# 1.25 times that of the smallest (grows by less than 25%), and under 400
# bytes per link.  It ends with the rows of the growth table in
# bench/README.md, ready to paste, and exits non-zero when a target is
# missed.
#   bench/run_growth_bench.sh [runs]          (default 5 timed runs a size)
#   SIZES="10000 30000 100000 300000"         the page counts, smallest first
# corvane is the Release build in build-release/bin when there is one.
# Each site is written, served, mirrored and removed before the next one
# (the largest takes 1.3 GB, its mirror as much).  Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
sizes=${SIZES:-10000 30000 100000 300000}
. bench/bench_lib.sh

scripts/setup.sh nginx-light hyperfine time >/dev/null
pick_build
echo "corvane: $corvane ($(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%d)); $runs runs a size; load $(cut -d" " -f1-3 /proc/loadavg)"

work=$(mktemp -d /tmp/corvane-growth-bench-XXXXXX)
cleanup() {
  scripts/serve_site.sh stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT

declare -a row_pages row_links row_time row_peak
printf '%8s %8s %10s %12s %10s %14s\n' pages links "median s" "us per link" "peak MB" "bytes per link"
status=0
for pages in $sizes; do
  site=$work/site out=$work/out
  "$bin_dir/generate_site" --pages "$pages" --seed 1 --out "$site" --list "$work/urls.txt" >/dev/null
  links=$(wc -l <"$work/urls.txt")
  port=$(scripts/serve_site.sh start "$site" "$work/nginx")
  table=$((pages + pages / 10 + 1000))
  cmd="cd $out && $corvane http://127.0.0.1:$port/index.html -#L$table -O $out"
  read -r median peak_kb <<<"$(measure "corvane-$pages" "$runs" 0 "rm -rf $out && mkdir -p $out && sync" "$cmd")"
  saved=$(find "$out" -type f ! -path '*/lkv-*' | wc -l)
  if [ "$saved" -lt "$links" ]; then
    echo "MISS: $pages pages: saved $saved files of $links" >&2
    status=1
  fi
  scripts/serve_site.sh stop "$work/nginx"
  rm -rf "$out" "$site"
  row_pages+=("$pages"); row_links+=("$links"); row_time+=("$median"); row_peak+=("$peak_kb")
  printf '%8d %8d %10s %12.1f %10s %14.0f\n' "$pages" "$links" "$median" \
    "$(awk -v t="$median" -v n="$links" 'BEGIN {print t * 1e6 / n}')" "$(mb "$peak_kb")" \
    "$(awk -v m="$peak_kb" -v n="$links" 'BEGIN {print m * 1024 / n}')"
done

# Least squares of peak bytes against links.
read -r slope base <<<"$(for i in "${!row_links[@]}"; do echo "${row_links[$i]} ${row_peak[$i]}"; done |
  awk '{x = $1; y = $2 * 1024; n++; sx += x; sy += y; sxx += x * x; sxy += x * y}
       END {d = n * sxx - sx * sx
            if (n < 2 || d == 0) { print 0, sy / (n ? n : 1); exit }
            s = (n * sxy - sx * sy) / d; printf "%.1f %.0f\n", s, (sy - s * sx) / n}')"
last=$((${#row_links[@]} - 1))
tpp_first=$(awk -v t="${row_time[0]}" -v n="${row_links[0]}" 'BEGIN {print t / n}')
tpp_last=$(awk -v t="${row_time[$last]}" -v n="${row_links[$last]}" 'BEGIN {print t / n}')
growth=$(ratio "$tpp_last" "$tpp_first")
echo
echo "fitted peak memory: $(mb "$(awk -v b="$base" 'BEGIN {print b / 1024}')") MB + $slope bytes per link"
if at_most "$growth" 1.25; then verdict=ok; else verdict=MISS; status=1; fi
printf "  %-4s  %s\n" "$verdict" "time per link, ${row_pages[$last]} against ${row_pages[0]} pages: $growth (target < 1.25)"
if awk -v s="$slope" 'BEGIN {exit !(s < 400)}'; then verdict=ok; else verdict=MISS; status=1; fi
printf "  %-4s  %s\n" "$verdict" "bytes per link: $slope (target < 400)"

# The rows of the growth table in bench/README.md.
echo
echo "| pages | links | median s | µs per link | peak MB | peak bytes per link |"
echo "|---|---|---|---|---|---|"
for i in "${!row_links[@]}"; do
  awk -v p="${row_pages[$i]}" -v n="${row_links[$i]}" -v t="${row_time[$i]}" -v m="${row_peak[$i]}" \
    'BEGIN {printf "| %d | %d | %s | %.1f | %.1f | %.0f |\n", p, n, t, t * 1e6 / n, m / 1024, m * 1024 / n}'
done
echo "| fit | | | growth ${row_pages[$last]}/${row_pages[0]}: $(awk -v g="$growth" 'BEGIN {printf "%.2f", g}') | base $(mb "$(awk -v b="$base" 'BEGIN {print b / 1024}')") | slope $slope |"
echo
[ $status -eq 0 ] && echo "all targets met" || echo "some targets missed"
exit $status
