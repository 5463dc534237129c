# Shared by the run_*_bench.sh scripts (sourced, from the top of the
# worktree): which corvane to time, one timed measurement of a command, and
# the arithmetic of the reports.

# The optimised build when there is one: the targets are about the speed
# of a Release build, and a debug build would be timed slower than it is.
# Falls back to build/bin; builds the release configuration when neither
# has the programs.  Sets bin_dir and corvane.
pick_build() {
  if [ -x build-release/bin/corvane ] && [ -x build-release/bin/generate_site ]; then
    bin_dir=$(pwd)/build-release/bin
  elif [ -x build/bin/corvane ] && [ -x build/bin/generate_site ]; then
    bin_dir=$(pwd)/build/bin
    echo "note: no build-release/bin; timing the build in build/bin" >&2
  else
    JOBS=${JOBS:-6} scripts/build.sh release >/dev/null
    bin_dir=$(pwd)/build-release/bin
  fi
  corvane=$bin_dir/corvane
}

# measure NAME RUNS WARMUP PREPARE COMMAND
# Times COMMAND RUNS times with hyperfine (PREPARE before each run, not
# timed) and records the peak memory of every timed run with GNU time, so
# that the memory comes from the same runs as the time and no extra run is
# paid for.  Prints "median-seconds median-peak-kB".  The command must not
# hold single quotes.  A failing exit status does not stop the runs (wget
# returns 8 when some links answer 404: that is the site).
measure() {
  local name=$1 runs=$2 warmup=$3 prepare=$4 cmd=$5
  local mem=$work/$name.mem csv=$work/$name.csv
  : >"$mem"
  hyperfine --style none --runs "$runs" --warmup "$warmup" -i \
    --prepare "$prepare" --export-csv "$csv" \
    "/usr/bin/time -f %M -a -o $mem sh -c '$cmd'" >"$work/$name.hyperfine" 2>&1 || {
      echo "hyperfine failed for $name:" >&2; cat "$work/$name.hyperfine" >&2; return 1; }
  # Warm-up runs write their memory first; only the timed runs count.
  local seconds peak
  seconds=$(awk -F, 'NR == 2 {printf "%.3f", $4}' "$csv")
  peak=$(grep -E '^[0-9]+$' "$mem" | tail -n "$runs" | median)
  echo "$seconds $peak"
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{v[NR] = $1} END {
    if (NR == 0) { print 0; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# at_most VALUE LIMIT: true when VALUE <= LIMIT.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }
