#!/usr/bin/env bash
# Writes the seed class files of fuzz/corpus/class_scanner_fuzz/: one
# compiled by javac from a tiny applet-like source (lambdas and string
# joining give the newer pool entries), one built byte by byte with a
# Long, a Double, a media name and an array descriptor.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/class_scanner_fuzz
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pkg"
cat > "$work/pkg/Viewer.java" <<'JAVA'
package pkg;

public class Viewer extends Base {
  static final long STAMP = 1234567890123L;
  static final double SCALE = 2.5;
  Item[] items = new Item[2];
  String logo = "images/logo.gif";
  String tune = "sounds/hello.au";
  Runnable later = () -> System.out.println("done " + STAMP);
  String label(int n) { return "item " + n + " of " + items.length; }
}
class Base {}
class Item {}
JAVA
javac --release 11 -d "$work/classes" "$work/pkg/Viewer.java"
cp "$work/classes/pkg/Viewer.class" "$out/javac_viewer.class"

# magic, version 0.50, pool count 11
printf '\xca\xfe\xba\xbe\x00\x00\x00\x32\x00\x0b' > "$out/handmade.class"
{
  printf '\x01\x00\x08app/Main'            # 1 text
  printf '\x07\x00\x01'                    # 2 Class app/Main
  printf '\x01\x00\x0fimages/logo.gif'     # 3 text
  printf '\x08\x00\x03'                    # 4 String
  printf '\x05\x00\x00\x00\x01\x00\x00\x00\x02'  # 5-6 Long
  printf '\x06\x40\x09\x00\x00\x00\x00\x00\x00'  # 7-8 Double
  printf '\x01\x00\x0b[Lpkg/Item;'         # 9 text
  printf '\x07\x00\x09'                    # 10 Class of the array
  printf '\x00\x21\x00\x02\x00\x00'        # flags, this, super
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
} >> "$out/handmade.class"
