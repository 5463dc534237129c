#!/usr/bin/env bash
# Copies many sites at once with GNU parallel: one corvane process per
# site, each in a directory of its own, then one summary line per site.
#
#   scripts/mirror_many.sh [-j JOBS] LIST OUTDIR [CORVANE OPTIONS...]
#
# LIST holds one start address a line; blank lines, lines beginning with
# "#" and repeated addresses are skipped.  Each site is copied into
# OUTDIR/NAME (NAME: the address without its scheme, every character but
# letters, digits, ".", "-" and "_" made "_"), its logs and cache there
# too; what corvane prints goes to OUTDIR/NAME.out.  JOBS (default 4)
# sites run at once.  CORVANE names the program (default: corvane).
#
# The summary, in the order of LIST: "STATUS MEANING ADDRESS DIRECTORY"
# per site, then "N of M sites failed" or "all M sites copied".  Exit
# status 0 when every site's status was 0, 1 when any was not, 2 for a
# usage error.
set -uo pipefail

# The meaning of corvane's exit statuses (the README's table).
meaning() {
  case "$1" in
    0) echo ok ;;
    1) echo fatal ;;
    3) echo file-error ;;
    4) echo network ;;
    5) echo certificate ;;
    6) echo authentication ;;
    7) echo protocol ;;
    8) echo error-answers ;;
    130) echo stopped ;;
    255) echo argument-error ;;
    *) echo "status-$1" ;;
  esac
}

dir_name() {
  local name=${1#*://}
  name=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_' | sed 's/_*$//')
  printf '%s' "${name:-site}"
}

# One site, run by parallel: prints "STATUS<TAB>ADDRESS<TAB>DIRECTORY".
if [ "${1:-}" = "--one" ]; then
  out=$2
  site=$3
  shift 3
  dir="$out/$(dir_name "$site")"
  mkdir -p "$dir"
  status=0
  # No questions can be answered: end of input takes the default answers.
  "${CORVANE:-corvane}" "$site" -O "$dir" "$@" </dev/null >"$dir.out" 2>&1 || status=$?
  printf '%s\t%s\t%s\n' "$status" "$site" "$dir"
  exit 0
fi

jobs=4
if [ "${1:-}" = "-j" ]; then
  jobs=${2:-}
  shift 2 || true
fi
if [ $# -lt 2 ] || ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [-j JOBS] LIST OUTDIR [CORVANE OPTIONS...]" >&2
  exit 2
fi
list=$1
out=$2
shift 2
if [ ! -r "$list" ]; then
  echo "$0: can not read the list $list" >&2
  exit 2
fi
if ! command -v parallel >/dev/null 2>&1; then
  echo "$0: GNU parallel is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
mkdir -p "$out" || exit 2

sites=$(mktemp)
results=$(mktemp)
trap 'rm -f "$sites" "$results"' EXIT
sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$list" | grep -v -e '^$' -e '^#' |
  awk '!seen[$0]++' >"$sites"
total=$(wc -l <"$sites")
if [ "$total" -eq 0 ]; then
  echo "$0: no address in $list" >&2
  exit 2
fi

# -q keeps every option a word of its own; --keep-order gives the lines
# in the list's order whatever order the copies end in.
parallel --will-cite -q --keep-order --jobs "$jobs" -a "$sites" \
  "$0" --one "$out" {} "$@" >"$results"

failed=0
while IFS=$'\t' read -r status site dir; do
  printf '%s %s %s %s\n' "$status" "$(meaning "$status")" "$site" "$dir"
  [ "$status" = 0 ] || failed=$((failed + 1))
done <"$results"
done_count=$(wc -l <"$results")
# A copy parallel could not start has no line: it counts as failed.
failed=$((failed + total - done_count))
if [ "$failed" -eq 0 ]; then
  echo "all $total sites copied"
  exit 0
fi
echo "$failed of $total sites failed"
exit 1
