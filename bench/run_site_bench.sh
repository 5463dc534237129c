#!/usr/bin/env bash
# Mirrors two real sites from nginx on 127.0.0.1 with corvane (default
# settings, and with --keep-alive), GNU Wget and Wget2, over http and over
# https (nginx with a certificate made here, trusted by every tool through
# its CA option), and prints for each the median wall time (hyperfine), the
# files and bytes saved and the median peak memory of the same runs (GNU
# time), then the ratios against the targets:
#   cppreference over http: corvane at most 0.4 of Wget2's time, with
#     --keep-alive at most 0.3;
#   Python documentation over http, and both sites over https: at most
#     half of Wget2's time; over http at most a fifth of Wget's, and
#     --keep-alive faster than without it;
#   every site: corvane's peak memory at most 0.4 of Wget2's.
# It ends with the rows of the table in bench/README.md, ready to paste,
# and exits non-zero when a target is missed.
#   bench/run_site_bench.sh [runs]      (default 5 timed runs per command)
#   WGET_RUNS=n   timed runs of GNU Wget (default: runs; 0 leaves it out and
#                 its ratio unchecked), since it takes ten times as long
# corvane is the Release build in build-release/bin when there is one.
# The sites are the Debian packages python3.11-doc (start /index.html) and
# cppreference-doc-en-html (start /en/index.html, with its /common/
# directory of style sheets and pictures accepted).  Missing packages
# (the sites, wget, wget2, hyperfine, time) are installed first, so that
# the test command never pays for them.  Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
wget_runs=${WGET_RUNS:-$runs}
. bench/bench_lib.sh

scripts/setup.sh nginx-light wget wget2 hyperfine time openssl python3.11-doc cppreference-doc-en-html >/dev/null
pick_build
echo "corvane: $corvane ($(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%d)); load $(cut -d" " -f1-3 /proc/loadavg)"

work=$(mktemp -d /tmp/corvane-site-bench-XXXXXX)
cleanup() {
  scripts/serve_site.sh stop "$work/py-state" || true
  scripts/serve_site.sh stop "$work/cpp-state" || true
  scripts/serve_site.sh stop "$work/pys-state" || true
  scripts/serve_site.sh stop "$work/cpps-state" || true
  rm -rf "$work"
}
trap cleanup EXIT
# A certificate for 127.0.0.1 that signs itself: each tool trusts it as
# its CA, so every https exchange is verified as on the web.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
ca=$work/cert.pem
py_port=$(scripts/serve_site.sh start /usr/share/doc/python3.11/html "$work/py-state")
cpp_port=$(scripts/serve_site.sh start /usr/share/cppreference/doc/html "$work/cpp-state")
pys_port=$(scripts/serve_site.sh start --tls "$ca" "$work/key.pem" /usr/share/doc/python3.11/html "$work/pys-state")
cpps_port=$(scripts/serve_site.sh start --tls "$ca" "$work/key.pem" /usr/share/cppreference/doc/html "$work/cpps-state")

# The command line of one tool for one site, mirroring into $out.  Sites
# named *-https are the same documents served over TLS.
tool_command() {
  local tool=$1 site=$2 out=$3 start filter="" scheme=http
  case "$site" in
    python) start=127.0.0.1:$py_port/index.html ;;
    python-https) start=127.0.0.1:$pys_port/index.html; scheme=https ;;
    cppreference) start=127.0.0.1:$cpp_port/en/index.html; filter="+127.0.0.1:$cpp_port/common/*" ;;
    cppreference-https)
      start=127.0.0.1:$cpps_port/en/index.html; scheme=https
      filter="+https://127.0.0.1:$cpps_port/common/*" ;;
  esac
  local tls=""
  [ $scheme = https ] && tls="--ca-certificate=$ca"
  case "$tool" in
    corvane) echo "cd $out && $corvane $tls $scheme://$start $filter -O $out" ;;
    corvane-keep) echo "cd $out && $corvane --keep-alive $tls $scheme://$start $filter -O $out" ;;
    wget)    echo "wget -q -r -l inf -k -p -e robots=off $tls -P $out $scheme://$start" ;;
    wget2)   echo "wget2 -q -r -l 0 -k -p --robots=off --max-threads=8 $tls -P $out $scheme://$start" ;;
  esac
}

# Files and bytes of a mirror, without corvane's logs and cache.
count_tree() {
  find "$1" -type f ! -path '*/lkv-*' -printf '%s\n' | awk '{n++; b+=$1} END {printf "%d %d", n, b}'
}

declare -A time_of mem_of
sites="python cppreference python-https cppreference-https"
printf '%-18s %-12s %10s %8s %12s %10s\n' site tool "median s" files bytes "peak MB"
for site in $sites; do
  tools="corvane wget2 wget"
  case "$site" in python|cppreference) tools="corvane corvane-keep wget2 wget" ;; esac
  for tool in $tools; do
    n=$runs warmup=1
    if [ "$tool" = wget ]; then
      n=$wget_runs
      [ "$n" -gt 0 ] || continue
      [ "$n" -gt 1 ] || warmup=0
    fi
    out=$work/out-$tool-$site
    cmd=$(tool_command "$tool" "$site" "$out")
    read -r median peak_kb <<<"$(measure "$tool-$site" "$n" "$warmup" "rm -rf $out && mkdir -p $out" "$cmd")"
    # The tree of the last timed run.
    read -r files bytes <<<"$(count_tree "$out")"
    rm -rf "$out"
    time_of[$tool-$site]=$median
    mem_of[$tool-$site]=$peak_kb
    printf '%-18s %-12s %10s %8s %12s %10s\n' "$site" "$tool" "$median" "$files" "$bytes" "$(mb "$peak_kb")"
  done
done

echo
status=0
check() {
  if at_most "$1" "$2"; then echo "  ok    $3 $1 (target <= $2)"
  else echo "  MISS  $3 $1 (target <= $2)"; status=1; fi
}
for site in $sites; do
  w2=${time_of[wget2-$site]} w2m=${mem_of[wget2-$site]}
  echo "$site:"
  case "$site" in
    cppreference) time_target=0.4 keep_target=0.3 ;;
    *) time_target=0.5 keep_target=0.5 ;;
  esac
  check "$(ratio "${time_of[corvane-$site]}" "$w2")" "$time_target" "time corvane/wget2"
  check "$(ratio "${mem_of[corvane-$site]}" "$w2m")" 0.4 "peak memory corvane/wget2"
  if [ -n "${time_of[corvane-keep-$site]:-}" ]; then
    k=${time_of[corvane-keep-$site]}
    check "$(ratio "$k" "$w2")" "$keep_target" "time corvane --keep-alive/wget2"
    check "$(ratio "${mem_of[corvane-keep-$site]}" "$w2m")" 0.4 "peak memory corvane --keep-alive/wget2"
    # Strictly faster: the same time is a miss.
    rk=$(ratio "$k" "${time_of[corvane-$site]}")
    if awk -v a="$rk" 'BEGIN {exit !(a < 1)}'; then echo "  ok    time --keep-alive/plain $rk (target < 1)"
    else echo "  MISS  time --keep-alive/plain $rk (target < 1)"; status=1; fi
    if [ -n "${time_of[wget-$site]:-}" ]; then
      check "$(ratio "${time_of[corvane-$site]}" "${time_of[wget-$site]}")" 0.2 "time corvane/wget"
    fi
  fi
done

# The rows of the table in bench/README.md.
echo
echo "| site | tool | median s | peak MB | time / Wget2 | memory / Wget2 |"
echo "|---|---|---|---|---|---|"
for site in $sites; do
  case "$site" in
    python) label="Python docs, http" ;; cppreference) label="cppreference, http" ;;
    python-https) label="Python docs, https" ;; cppreference-https) label="cppreference, https" ;;
  esac
  first=1
  for tool in corvane corvane-keep wget2 wget; do
    [ -n "${time_of[$tool-$site]:-}" ] || continue
    case "$tool" in
      corvane-keep) name="corvane --keep-alive" ;; wget2) name="wget2 --max-threads=8" ;;
      wget) name="wget ($wget_runs runs)"; [ "$wget_runs" = "$runs" ] && name=wget ;;
      *) name=$tool ;;
    esac
    r2="" m2=""
    case "$tool" in corvane*)
      r2=$(ratio "${time_of[$tool-$site]}" "${time_of[wget2-$site]}" | awk '{printf "%.2f", $1}')
      m2=$(ratio "${mem_of[$tool-$site]}" "${mem_of[wget2-$site]}" | awk '{printf "%.2f", $1}') ;;
    esac
    cell=""; [ $first = 1 ] && cell=$label; first=0
    echo "| $cell | $name | ${time_of[$tool-$site]} | $(mb "${mem_of[$tool-$site]}") | $r2 | $m2 |"
  done
done
echo
[ $status -eq 0 ] && echo "all targets met" || echo "some targets missed"
exit $status
