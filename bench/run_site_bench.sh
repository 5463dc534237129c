#!/usr/bin/env bash
# Mirrors two real sites from nginx on 127.0.0.1 with corvane (default
# settings, and with --keep-alive), GNU Wget and Wget2, over http and over
# https (nginx with a certificate made here, trusted by every tool through
# its CA option), and prints for each the median wall time (hyperfine), the
# files and bytes saved and the peak memory (/usr/bin/time -v), then the
# ratios against the targets: corvane at most half of Wget2's time and a
# fifth of Wget's on each site over http, at most half of Wget2's peak
# memory, at most half of Wget2's time and memory over https, and
# --keep-alive faster than without it.
#   bench/run_site_bench.sh [runs]      (default 5 timed runs per command)
# The sites are the Debian packages python3.11-doc (start /index.html) and
# cppreference-doc-en-html (start /en/index.html, with its /common/
# directory of style sheets and pictures accepted).  Missing packages
# (the sites, wget, wget2, hyperfine, time) are installed first, so that
# the test command never pays for them.  Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

scripts/setup.sh nginx-light wget wget2 hyperfine time openssl python3.11-doc cppreference-doc-en-html >/dev/null
[ -x build/bin/corvane ] || scripts/build.sh normal >/dev/null
corvane=$(pwd)/build/bin/corvane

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }

declare -A time_of mem_of
printf '%-18s %-12s %10s %8s %12s %10s\n' site tool "median s" files bytes "peak MB"
for site in python cppreference python-https cppreference-https; do
  tools="corvane wget2 wget"
  case "$site" in python|cppreference) tools="corvane corvane-keep wget2 wget" ;; esac
  for tool in $tools; do
    out=$work/out-$tool-$site
    cmd=$(tool_command "$tool" "$site" "$out")
    # wget returns 8 when some links answer 404; that is the site, not a
    # failure of the run.
    hyperfine --style none --runs "$runs" --warmup 1 -i \
      --prepare "rm -rf $out && mkdir -p $out" \
      --export-csv "$work/$tool-$site.csv" "$cmd" >/dev/null 2>&1
    median=$(awk -F, 'NR == 2 {printf "%.3f", $4}' "$work/$tool-$site.csv")
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -v -o "$work/$tool-$site.time" sh -c "$cmd" >/dev/null 2>&1 || true
    peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$tool-$site.time")
    read -r files bytes <<<"$(count_tree "$out")"
    time_of[$tool-$site]=$median
    mem_of[$tool-$site]=$peak_kb
    printf '%-18s %-12s %10s %8s %12s %10.1f\n' "$site" "$tool" "$median" "$files" "$bytes" \
      "$(ratio "$peak_kb" 1024)"
  done
done

echo
status=0
check() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}' || status=1; }
for site in python cppreference; do
  c=${time_of[corvane-$site]} w2=${time_of[wget2-$site]} w=${time_of[wget-$site]}
  cm=${mem_of[corvane-$site]} w2m=${mem_of[wget2-$site]} k=${time_of[corvane-keep-$site]}
  r2=$(ratio "$c" "$w2"); r1=$(ratio "$c" "$w"); rm_=$(ratio "$cm" "$w2m"); rk=$(ratio "$k" "$c")
  printf '%-18s time/wget2 %.2f (target <= 0.50)  time/wget %.2f (<= 0.20)  memory/wget2 %.2f (<= 0.50)  keep-alive/plain %.2f (< 1)\n' \
    "$site" "$r2" "$r1" "$rm_" "$rk"
  check "$r2" 0.5; check "$r1" 0.2; check "$rm_" 0.5
  awk -v a="$rk" 'BEGIN {exit !(a < 1)}' || status=1
done
for site in python-https cppreference-https; do
  c=${time_of[corvane-$site]} w2=${time_of[wget2-$site]}
  cm=${mem_of[corvane-$site]} w2m=${mem_of[wget2-$site]}
  r2=$(ratio "$c" "$w2"); rm_=$(ratio "$cm" "$w2m")
  printf '%-18s time/wget2 %.2f (target <= 0.50)  memory/wget2 %.2f (<= 0.50)\n' "$site" "$r2" "$rm_"
  check "$r2" 0.5; check "$rm_" 0.5
done
[ $status -eq 0 ] && echo "all targets met" || echo "some targets missed"
exit $status
