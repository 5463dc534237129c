#!/usr/bin/env bash
# Writes the seed bodies of fuzz/corpus/content_decoder_fuzz/: gzip files
# made by gzip(1) (a page, an empty file, two joined members, a member with
# its name stored, one followed by stray bytes) and a zlib stream.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/content_decoder_fuzz
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page='<html><head><title>A page</title></head><body><a href="next.html">next</a> <img src="logo.gif"></body></html>'
printf '%s\n%s\n%s\n' "$page" "$page" "$page" | gzip -9 -n > "$out/page.gz"
: | gzip -n > "$out/empty.gz"
{ printf 'first part, ' | gzip -n; printf 'second part\n' | gzip -n; } > "$out/members.gz"
printf 'named\n' > "$work/index.html"
touch -d "2000-01-01 00:00:00 UTC" "$work/index.html"
gzip -c "$work/index.html" > "$out/named.gz"
{ printf 'then garbage\n' | gzip -1 -n; printf '\037x<junk>'; } > "$out/trailing.gz"
# zlib's header 78 9c, a fixed-Huffman block of "hi", the Adler-32 of "hi".
printf '\170\234\313\310\004\000\001\073\000\322' > "$out/hi.zlib"
