#!/usr/bin/env bash
# Journey "new": a first start; a new project drawn with the pencil and the paint tool; a second
# layer with an outline; two more frames, the last drawn on alone; the preview plays; saved and
# closed; opened again from the file as a file manager hands it over; exported as PNG, GIF and MP4.
# The files are then checked without the editor: the document by our own loader
# (tg_e2e_check_new), the exports by ImageMagick, ffmpeg and ffprobe.
# Usage: journey_new.sh TILEGROVE WM_DELETE SCREENSHOT_DIR CHECK
set -euo pipefail
app=$1
wm_delete=$2
shots=$3
checker=$4
journey=new
# shellcheck source=journey_lib.sh
source "$(dirname "$0")/journey_lib.sh"
# The journey's files stay beside the screenshots for a look after a run.
out="$(dirname "$shots")/e2e-new-files"
rm -rf "$out"
mkdir -p "$out"
saved="$out/drawing.tgf"
began=$(date +%s)

# canvas_crop: the document as the canvas shows it, from the last widget map, as an ImageMagick
# crop geometry.
canvas_crop() {
  local r
  r=$(item area document) || fail "no document on the canvas"
  set -- $r
  echo "${3}x${4}+${1}+${2}"
}
# canvas_picture SCREEN OUT: the document as the canvas shows it in the screenshot SCREEN into OUT:
# inside its frame line (drawn in the focus colour while the canvas has the keyboard), less the
# pointer's read-out (the coordinates label in the canvas's corner; its place as the saved step's
# map had it, with text, in $readout). The document's place from the last widget map.
canvas_picture() {
  local dx dy dw dh lx ly lw lh
  read -r dx dy dw dh < <(item area document) || fail "no document on the canvas"
  read -r lx ly lw lh <<<"$readout"
  convert "$1" -crop "$((dw - 6))x$((dh - 6))+$((dx + 3))+$((dy + 3))" +repage -fill magenta \
    -draw "rectangle $((lx - dx - 3)),$((ly - dy - 3)) $((lx - dx - 3 + lw - 1)),$((ly - dy - 3 + lh - 1))" "$2"
}
# wait_count KIND PREFIX N WHAT: waits up to 60 s until the map has N items of the kind whose
# names start with PREFIX; fails naming WHAT.
wait_count() {
  for _ in $(seq 150); do
    map
    [ "$(count_items "$1" "$2")" = "$3" ] && return 0
    sleep 0.2
  done
  fail "$4 (${2}* items: $(count_items "$1" "$2"), expected $3)"
}

# 1. First start: the popup is answered.
start
box=$(wait_window '.') || fail "no new-features popup at the first start"
wait_item widget OK "$box" >/dev/null
shot popup
keys_to "$box" Return
wait_gone "$box" || fail "the popup stayed after Return"

# 2. New project on the size dialog's defaults: Return takes the offered choice (dynamic
# resolution), Return again its fields (32 x 32 pixels at scale 10).
keys_to "$main" ctrl+n
dialog=$(wait_window '^New project$') || fail "Ctrl+N showed no size dialog"
wait_item widget dynamicButton "$dialog" >/dev/null
shot size-choice
keys_to "$dialog" Return
wait_item widget widthField "$dialog" >/dev/null
shot size-fields
keys_to "$dialog" Return
wait_gone "$dialog" || fail "Return did not accept the size dialog"
wait_item area document >/dev/null
shot new-project

# 3. A pencil stroke across the upper half of the document, a paint stroke across the lower half.
keys_to "$main" p
drag $(point_in area document 0.12 0.30) $(point_in area document 0.50 0.34)
keys_to "$main" b
drag $(point_in area document 0.12 0.72) $(point_in area document 0.50 0.67)
ready
shot strokes

# 4. A second layer from the layers panel; an outline on it from "Add Effect" and its menu.
layers=$(count_items area layerName.)
click_item widget addLayerButton
wait_count area layerName. $((layers + 1)) "the add-layer button added no layer"
click_item widget addEffectButton
read -r x y < <(centre $(wait_item action addEffectOutline))
# The pointer over the entry highlights it (a menu may let a first move pass: moved again).
for i in 0 1 2 3 4; do
  xdotool mousemove $((x + i)) "$y"
  wait_item_text window addEffectMenu addEffectOutline "" 10 && break
done
[ "$(item_text window addEffectMenu)" = addEffectOutline ] || fail "the pointer over Outline did not highlight it"
ready
shot effect-menu
xdotool click 1
for _ in $(seq 150); do
  map
  item window addEffectMenu >/dev/null || break
  sleep 0.2
done
item window addEffectMenu >/dev/null && fail "the Add Effect menu stayed after its Outline entry was clicked"
shot outline

# 5. Two frames more; the new layer (the top row) gets an image key on every frame ("IK", blank
# keys) so the last frame is drawn on alone; Space shows the preview, which plays; it is closed.
frames=$(count_items area frame.)
click_item widget addFrameButton
wait_count area frame. $((frames + 1)) "the add-frame button added no frame"
click_item widget addFrameButton
wait_count area frame. $((frames + 2)) "the add-frame button added no second frame"
click_item area imageKey.0
question=$(wait_window '.') || fail "the IK cell asked nothing"
click_item widget Blank "$question"
wait_gone "$question" || fail "the IK question stayed"
drag $(point_in area document 0.74 0.10) $(point_in area document 0.76 0.56)
# The pointer off the canvas: its brush outline would be in the picture.
xdotool mousemove $(point_in widget timeline 0.9 0.9)
ready
shot last-frame
keys_to "$main" space
preview=$(wait_window '^Animation preview$') || fail "Space showed no preview window"
wait_item area previewPicture "$preview" >/dev/null
shot preview
# Playing: the frame the preview shows goes on, and so does its picture (the last frame differs
# from the other two). Both are looked at for up to two minutes; a loaded machine is slow to grab.
seen=" "
import -window "$preview" "$out/preview-a.png"
changed=
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  map
  f=$(item_text area previewPicture "$preview")
  case "$seen" in *" $f "*) ;; *) seen="$seen$f " ;; esac
  import -window "$preview" "$out/preview-b.png"
  if [ "$(compare -metric AE "$out/preview-a.png" "$out/preview-b.png" null: 2>&1 || true)" != 0 ]; then
    changed=1
    break
  fi
  sleep 0.2
done
[ -n "$changed" ] || fail "the preview window does not play (frames it showed while looked at:$seen)"
"$wm_delete" "$preview" || fail "could not ask the preview to close"
wait_gone "$preview" || fail "the preview window stayed"

# 6. Save under a typed name; close: no question, exit code 0, the geometry kept.
keys_to "$main" ctrl+s
dialog=$(wait_window '^Save project$') || fail "Ctrl+S showed no save dialog"
confirm_path "$dialog" "$saved"
wait_file "$saved" || fail "nothing was saved at $saved"
wait_gone "$dialog" || fail "the save dialog stayed"
ready
shot saved
saved_crop=$(canvas_crop)
readout=$(item widget coordinates) || fail "no coordinates label on the canvas"
canvas_picture "$shots/e2e-new-$(printf %02d $step)-saved.png" "$out/canvas-saved.png"
eval "$(xdotool getwindowgeometry --shell "$main")"
close_and_wait
grep -q "<WindowWidth type=\"int\">$WIDTH</WindowWidth>" "$prefs" \
  || fail "the window width $WIDTH was not stored: $(grep WindowWidth "$prefs" || true)"
grep -q "<WindowHeight type=\"int\">$HEIGHT</WindowHeight>" "$prefs" \
  || fail "the window height $HEIGHT was not stored: $(grep WindowHeight "$prefs" || true)"

# 7. Opened again from the file, as the desktop entry hands it over; Right, Right shows the last
# frame as it was saved.
start "$saved"
# Anything shown at the start is shown before the editor's event loop answers the map.
ready
[ -z "$(dialogs)" ] || fail "a window besides the main one at the second start"
[ "$(canvas_crop)" = "$saved_crop" ] || fail "the document shows at $(canvas_crop), not at $saved_crop as before"
shot opened
keys_to "$main" Right Right
# The canvas is drawn a while after the keys (later on a loaded machine): compare until it shows
# the saved picture, for up to two minutes, then take the step's screenshot.
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  import -window root "$out/screen.png"
  canvas_picture "$out/screen.png" "$out/canvas-reopened.png"
  diff_pixels=$(compare -metric AE "$out/canvas-saved.png" "$out/canvas-reopened.png" null: 2>&1 || true)
  [ "$diff_pixels" = 0 ] && break
  sleep 0.5
done
shot reopened
canvas_picture "$shots/e2e-new-$(printf %02d $step)-reopened.png" "$out/canvas-reopened.png"
diff_pixels=$(compare -metric AE "$out/canvas-saved.png" "$out/canvas-reopened.png" null: 2>&1 || true)
[ "$diff_pixels" = 0 ] || fail "the reopened canvas differs from the saved one in $diff_pixels pixels"

# 8. Exports through Ctrl+E: in the size dialog the pixel ratio is typed into its field, the
# format chosen in its list with the arrow keys, the loop count typed and OK clicked, the name
# typed into the file dialog.
export_as() {  # FORMAT FILE [LOOPS] [RATIO]
  local format=$1 file=$2 loops=${3:-} ratio=${4:-} d
  keys_to "$main" ctrl+e
  d=$(wait_window '^Save size$') || fail "Ctrl+E showed no size dialog"
  click_item widget ratioField "$d"
  if [ -n "$ratio" ]; then
    xdotool key ctrl+a
    xdotool type --delay 30 "$ratio"
    wait_item_text widget ratioField "$ratio" "$d" || fail "the ratio field does not show $ratio"
  fi
  # The list takes the keyboard from the ratio field with Tab (a click would open its popup).
  xdotool key Tab
  wait_focus exportFormat "$d" || fail "Tab did not move to the format list"
  choose exportFormat "$format" "$d"
  shot "export-${file%%.*}"
  keys_to "$d" Return
  wait_gone "$d" || fail "the size dialog stayed"
  if [ -n "$loops" ]; then
    d=$(wait_window '.') || fail "no loop-count dialog"
    type_into "$d" "$loops"
    wait_item_text focus "" "$loops" "$d" || fail "the loop count field does not show $loops"
    shot "loops-${file%%.*}"
    click_item widget okButton "$d"
    wait_gone "$d" || fail "the loop-count dialog stayed"
  fi
  d=$(wait_window '^Save Image$') || fail "no save dialog for $file"
  confirm_path "$d" "$out/$file"
  wait_file "$out/$file" || fail "nothing was exported at $out/$file"
  wait_gone "$d" || fail "the export's save dialog stayed"
}
# The pixel ratio 4 (kept for the later exports) gives 128 x 128 frames.
export_as PNG frame.png "" 4
export_as "Animated GIF" anim.gif 1
export_as "MP4 video" movie.mp4 2
ready
shot exported
close_and_wait
elapsed=$(($(date +%s) - began))

# The checks, none through the editor's window.
echo "== document (our own loader)"
"$checker" document "$saved" | tee "$out/document.txt" || fail "the saved document is not as drawn"
fps=$(sed -n 's/.* frames at \([0-9.]*\) per second$/\1/p' "$out/document.txt")
delay=$(awk -v f="$fps" 'BEGIN { printf "%d", 100 / f + 0.5 }')

echo "== PNG (ImageMagick against the composed frame 3, scaled to the exported size)"
read -r pw ph < <(identify -format '%w %h\n' "$out/frame.png")
[ "$pw" = 128 ] && [ "$ph" = 128 ] || fail "the PNG is ${pw}x${ph}, not 128x128"
"$checker" render "$saved" 2 "$out/frame3.pam" || fail "could not render frame 3"
convert "$out/frame3.pam" -sample "${pw}x${ph}!" "$out/frame3.png"
png_diff=$(compare -metric AE "$out/frame.png" "$out/frame3.png" null: 2>&1 || true)
echo "pixels differing from the composed frame: $png_diff"
[ "$png_diff" = 0 ] || fail "the PNG differs from the composed frame in $png_diff pixels"

echo "== GIF (ImageMagick -coalesce and ffmpeg -vsync passthrough; delay $delay/100 s expected)"
delays=$(identify -format '%T ' "$out/anim.gif")
echo "ImageMagick delays: $delays"
[ "$delays" = "$delay $delay $delay " ] || fail "ImageMagick reads the delays $delays"
convert "$out/anim.gif" -coalesce -depth 8 "rgba:$out/gif-im.raw"
"$checker" frames "$saved" "$out/gif-im.raw" 128 128 1 0 all || fail "ImageMagick's GIF frames are not the document's"
# ffmpeg's decoded frames keep the file's times (-vsync passthrough); ffprobe adds the last
# frame's duration, which no later frame shows.
ffmpeg -nostats -i "$out/anim.gif" -vsync passthrough -vf showinfo -f null - 2>"$out/gif-showinfo.txt" \
  || fail "ffmpeg cannot decode the GIF: $(tail -5 "$out/gif-showinfo.txt")"
grep -q 'config in time_base: 1/100,' "$out/gif-showinfo.txt" || fail "ffmpeg's GIF time base is not 1/100"
times=$(sed -n 's/.*showinfo.* n: *[0-9]* pts: *\([0-9]*\) .*/\1/p' "$out/gif-showinfo.txt" | tr '\n' ' ')
durations=$(ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration -of csv=p=0 "$out/anim.gif" | tr '\n' ' ')
echo "ffmpeg frame times (1/100 s): $times; ffprobe durations: $durations"
[ "$times" = "0 $delay $((2 * delay)) " ] || fail "ffmpeg reads the frame times $times"
[ "$durations" = "$delay $delay $delay " ] || fail "ffprobe reads the durations $durations"
ffmpeg -v error -i "$out/anim.gif" -vsync passthrough -pix_fmt rgba -f rawvideo "$out/gif-ff.raw"
"$checker" frames "$saved" "$out/gif-ff.raw" 128 128 1 0 all || fail "ffmpeg's GIF frames are not the document's"

echo "== MP4 (ffprobe; ffmpeg's decoded frames on the strokes)"
probe=$(ffprobe -v error -select_streams v:0 -count_frames \
  -show_entries stream=codec_name,profile,pix_fmt,width,height,nb_read_frames -of default=nw=1 "$out/movie.mp4")
echo "$probe" | tr '\n' ' '
echo
for want in codec_name=h264 profile=Main pix_fmt=yuv420p width=128 height=128 nb_read_frames=6; do
  # A here-string, not `echo | grep -q`: echo writes line by line, and once grep -q has found its
  # line and gone, the next write dies of SIGPIPE, which pipefail reports as a failure.
  grep -qx "$want" <<<"$probe" || fail "ffprobe: $want expected"
done
ffmpeg -v error -i "$out/movie.mp4" -pix_fmt rgba -f rawvideo "$out/mp4.raw"
"$checker" frames "$saved" "$out/mp4.raw" 128 128 2 24 deep || fail "the video's frames are not near the paint colour on the strokes"

echo "journey \"new\" passed: drawn, saved, reopened and exported in ${elapsed} s"
