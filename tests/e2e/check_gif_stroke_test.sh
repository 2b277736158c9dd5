#!/usr/bin/env bash
# The journey's GIF check against pairs made here with ImageMagick, each with a known answer:
# a stroke that must pass, and one fault each that must be caught.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_gif_stroke.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Three 60 x 50 frames, each with its own grey and a dark block in its own place.
for f in 0 1 2; do
  convert -size 60x50 "xc:rgb($((40 + 20 * f)),40,40)" -fill 'rgb(20,60,160)' \
    -draw "rectangle $((10 * f)),0 $((10 * f + 9)),9" "base-$f.png"
done
gif() { local out=$1; shift; convert -delay 8 "$@" -loop 0 "$out"; }
gif before.gif base-0.png base-1.png base-2.png
stroke() { convert "$1" -fill "$3" -draw "rectangle $4" "$2"; }

stroke base-1.png good-1.png 'rgb(255,208,0)' '10,20 49,29'
convert good-1.png -fill 'rgb(255,128,0)' -draw 'rectangle 8,18 51,19' rim-1.png   # a 2-pixel rim above
stroke base-1.png two-1.png 'rgb(255,208,0)' '5,20 20,29'
stroke two-1.png two-1.png 'rgb(255,208,0)' '35,20 55,29'
stroke base-1.png colour-1.png 'rgb(250,208,0)' '10,20 49,29'
stroke base-1.png thin-1.png 'rgb(255,208,0)' '10,20 49,22'
stroke base-2.png touched-2.png 'rgb(255,208,0)' '0,40 0,40'
failures=0
# run NAME REASON FRAMES...: REASON is empty for a pair that must pass, else a word of the
# failure the check must report.
run() {
  local name=$1 reason=$2; shift 2
  gif "$name.gif" "$@"
  local rc=0 expect=0
  [ -n "$reason" ] && expect=1
  "$check" before.gif "$name.gif" 3 1 3 100 >"$name.log" 2>&1 || rc=$?
  if [ "$rc" -ne "$expect" ] || ! tail -1 "$name.log" | grep -q -- "$reason"; then
    echo "case $name: exit $rc, expected $expect ${reason:+with \"$reason\"}" >&2
    cat "$name.log" >&2
    failures=$((failures + 1))
  else
    echo "case $name: exit $rc as expected ($(tail -1 "$name.log"))"
  fi
}
run good '' base-0.png good-1.png base-2.png
run rim '' base-0.png rim-1.png base-2.png
run unchanged 'unchanged' base-0.png base-1.png base-2.png
run two-strokes 'separate regions' base-0.png two-1.png base-2.png
run wrong-colour 'not in the paint colour' base-0.png colour-1.png base-2.png
run thin 'fewer than' base-0.png thin-1.png base-2.png
run other-frame 'frame 2 changed' base-0.png good-1.png touched-2.png
run frame-missing '3 and 2 frames' base-0.png good-1.png
[ "$failures" -eq 0 ]
