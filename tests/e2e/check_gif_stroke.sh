#!/usr/bin/env bash
# Compares two exports of one animation, before and after a stroke, with ImageMagick alone:
# both have FRAMES frames of one size; every frame but PAINTED (0-based) is pixel for pixel the
# same; in PAINTED the changed pixels form one connected region (8-neighbourhood) whose core (the
# region shrunk by CORE pixels on every side) is all in the paint colour (255, 208, 0) and at
# least MIN_CORE pixels large.
# Usage: check_gif_stroke.sh BEFORE.gif AFTER.gif FRAMES PAINTED CORE MIN_CORE
# Prints what it measured; exits 1 with the reason when a check fails.
set -euo pipefail
before=$1 after=$2 frames=$3 painted=$4 core=$5 min_core=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }
paint='rgb(255,208,0)'

for g in "$before" "$after"; do
  [ "$(head -c 6 "$g")" = GIF89a ] || fail "$g is not a GIF89a file"
done
count() { convert "$1" -coalesce "$work/$2-%d.png" && find "$work" -name "$2-*.png" | wc -l; }
na=$(count "$before" a)
nb=$(count "$after" b)
echo "frames: $na before, $nb after"
[ "$na" -eq "$frames" ] || fail "the first GIF has $na frames, not $frames"
[ "$nb" -eq "$na" ] || fail "the GIFs have $na and $nb frames"
size_a=$(identify -format '%wx%h' "$work/a-0.png")
size_b=$(identify -format '%wx%h' "$work/b-0.png")
echo "size: $size_a before, $size_b after"
[ "$size_b" = "$size_a" ] || fail "the GIFs' frames are $size_a and $size_b"

for ((f = 0; f < na; f++)); do
  ae=$(compare -metric AE "$work/a-$f.png" "$work/b-$f.png" null: 2>&1 || true)
  echo "frame $f: $ae pixels differ"
  if [ "$f" -eq "$painted" ]; then
    [ "$ae" -gt 0 ] || fail "the painted frame $f is unchanged"
  else
    [ "$ae" -eq 0 ] || fail "frame $f changed, but only frame $painted was painted"
  fi
done

# White where any channel (alpha included) changed; white where the new frame has the paint colour.
a=$work/a-$painted.png b=$work/b-$painted.png
convert "$a" "$b" -compose difference -composite -separate -evaluate-sequence max -threshold 0 \
  "$work/changed.png"
convert "$a" "$b" -alpha extract -compose difference -composite -threshold 0 "$work/alpha.png"
convert "$work/changed.png" "$work/alpha.png" -compose lighten -composite "$work/changed.png"
convert \( "$b" -alpha off -fill black +opaque "$paint" -fill white -opaque "$paint" \) \
  \( "$b" -alpha extract \) -compose multiply -composite -threshold 99% "$work/paint.png"
area() { convert "$1" -format '%[fx:int(mean*w*h+0.5)]' info:; }
regions=$(convert "$work/changed.png" -define connected-components:verbose=true \
  -connected-components 8 null: | awk 'NR > 1 && /gray\(255\)/ { n++ } END { print n + 0 }')
changed=$(area "$work/changed.png")
# The border counts as unchanged, so a stroke touching the edge is shrunk there too.
convert "$work/changed.png" -bordercolor black -border 1 -morphology Erode "Square:$core" -shave 1x1 \
  "$work/core.png"
core_area=$(area "$work/core.png")
core_off=$(convert "$work/core.png" "$work/paint.png" -compose minus_src -composite -format '%[fx:int(mean*w*h+0.5)]' info:)
echo "frame $painted: $regions changed region(s) of $changed pixels; core $core_area pixels, $core_off of them not in the paint colour"
[ "$regions" -eq 1 ] || fail "the change in frame $painted is $regions separate regions, not one stroke"
[ "$core_area" -ge "$min_core" ] || fail "the stroke's core is $core_area pixels, fewer than $min_core"
[ "$core_off" -eq 0 ] || fail "$core_off pixels of the stroke's core are not in the paint colour"
