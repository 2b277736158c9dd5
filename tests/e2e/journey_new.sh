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

# Positions in the main window, read once from the layout (widths W, heights H of the window):
# the canvas fills the left side from the tools strip (85) to the timeline (H - 136) and from the
# left edge to the right divider (W - 279); the layers panel's add button stands 42 px from the
# right edge in its bottom bar; "Add Effect" is centred in the right column; the timeline hangs
# from the bottom edge, its add-frame button and the top row's "IK" cell at fixed offsets.
layout() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  cx=$(((WIDTH - 279) / 2))
  cy=$(((85 + HEIGHT - 136) / 2))
  add_layer_x=$((WIDTH - 42)) add_layer_y=446
  add_effect_x=$((WIDTH - 138)) add_effect_y=609
  add_frame_x=98 add_frame_y=$((HEIGHT - 100))
  top_ik_x=155 top_ik_y=$((HEIGHT - 72))
}
# The picture on the canvas, inside the document's frame and above the pointer read-out.
canvas_crop() { echo "500x490+$((X + cx - 250))+$((Y + cy - 250))"; }

# 1. First start: the popup is answered.
start
box=$(wait_window '.') || fail "no new-features popup at the first start"
sleep 0.5
shot popup
keys_to "$box" Return
wait_gone "$box" || fail "the popup stayed after Return"
layout

# 2. New project on the size dialog's defaults: Return takes the offered choice (dynamic
# resolution), Return again its fields (32 x 32 pixels at scale 10).
keys_to "$main" ctrl+n
dialog=$(wait_window '^New project$') || fail "Ctrl+N showed no size dialog"
sleep 0.3
shot size-choice
keys_to "$dialog" Return
sleep 0.5
shot size-fields
keys_to "$dialog" Return
wait_gone "$dialog" || fail "Return did not accept the size dialog"
sleep 0.5
shot new-project

# 3. A pencil stroke across the upper half, a paint stroke across the lower half.
keys_to "$main" p
sleep 0.3
drag $((cx - 200)) $((cy - 120)) $((cx + 90)) $((cy - 90))
sleep 0.3
keys_to "$main" b
sleep 0.3
drag $((cx - 200)) $((cy + 70)) $((cx + 90)) $((cy + 30))
sleep 0.5
shot strokes

# 4. A second layer from the layers panel; an outline on it from "Add Effect" and its menu, by
# keys (the fourteenth entry).
click "$add_layer_x" "$add_layer_y"
sleep 0.5
before=$(popups)
click "$add_effect_x" "$add_effect_y"
# The keys go to the menu only once it shows: wait for its window, a popup taller than any tooltip
# (one may show for the button under the pointer).
wait_popup "$before" 200 >/dev/null || fail "Add Effect showed no menu"
sleep 0.3
for _ in $(seq 14); do xdotool key Down; sleep 0.05; done
sleep 0.3
shot effect-menu
xdotool key Return
sleep 0.7
shot outline

# 5. Two frames more; the new layer gets an image key on every frame ("IK", blank keys) so the
# last frame is drawn on alone; Space shows the preview, which plays; it is closed.
click "$add_frame_x" "$add_frame_y"
sleep 0.5
click "$add_frame_x" "$add_frame_y"
sleep 0.5
click "$top_ik_x" "$top_ik_y"
question=$(wait_window '.') || fail "the IK cell asked nothing"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell --prefix Q "$question")"
xdotool mousemove $((QX + QWIDTH - 203)) $((QY + QHEIGHT - 28)) click 1  # "Blank"
wait_gone "$question" || fail "the IK question stayed"
sleep 0.3
drag $((cx + 160)) $((cy - 200)) $((cx + 170)) $((cy + 150))
xdotool mousemove --window "$main" $((WIDTH - 150)) $((HEIGHT - 20))
sleep 0.5
shot last-frame
keys_to "$main" space
preview=$(wait_window '^Animation preview$') || fail "Space showed no preview window"
sleep 0.5
shot preview
# Playing: the window's picture changes (the last frame differs from the other two).
import -window "$preview" "$out/preview-a.png"
changed=
for _ in $(seq 40); do
  sleep 0.25
  import -window "$preview" "$out/preview-b.png"
  if [ "$(compare -metric AE "$out/preview-a.png" "$out/preview-b.png" null: 2>&1 || true)" != 0 ]; then
    changed=1
    break
  fi
done
[ -n "$changed" ] || fail "the preview window does not play"
"$wm_delete" "$preview" || fail "could not ask the preview to close"
wait_gone "$preview" || fail "the preview window stayed"
sleep 0.5

# 6. Save under a typed name; close: no question, exit code 0, the geometry kept.
keys_to "$main" ctrl+s
dialog=$(wait_window '^Save project$') || fail "Ctrl+S showed no save dialog"
sleep 0.5
type_into "$dialog" "$saved"
confirm_path "$dialog"
wait_file "$saved" || fail "nothing was saved at $saved"
wait_gone "$dialog" || fail "the save dialog stayed"
sleep 0.5
shot saved
eval "$(xdotool getwindowgeometry --shell "$main")"
convert "$shots/e2e-new-$(printf %02d $step)-saved.png" -crop "$(canvas_crop)" +repage "$out/canvas-saved.png"
close_and_wait
grep -q "<WindowWidth type=\"int\">$WIDTH</WindowWidth>" "$prefs" \
  || fail "the window width $WIDTH was not stored: $(grep WindowWidth "$prefs" || true)"
grep -q "<WindowHeight type=\"int\">$HEIGHT</WindowHeight>" "$prefs" \
  || fail "the window height $HEIGHT was not stored: $(grep WindowHeight "$prefs" || true)"

# 7. Opened again from the file, as the desktop entry hands it over; Right, Right shows the last
# frame as it was saved.
start "$saved"
sleep 1
[ -z "$(dialogs)" ] || fail "a window besides the main one at the second start"
layout
shot opened
keys_to "$main" Right Right
# The canvas is drawn a while after the keys (later on a loaded machine): compare until it shows
# the saved picture, for up to 60 s, then take the step's screenshot.
for _ in $(seq 120); do
  import -window root -crop "$(canvas_crop)" +repage "$out/canvas-reopened.png"
  diff_pixels=$(compare -metric AE "$out/canvas-saved.png" "$out/canvas-reopened.png" null: 2>&1 || true)
  [ "$diff_pixels" = 0 ] && break
  sleep 0.5
done
shot reopened
convert "$shots/e2e-new-$(printf %02d $step)-reopened.png" -crop "$(canvas_crop)" +repage "$out/canvas-reopened.png"
diff_pixels=$(compare -metric AE "$out/canvas-saved.png" "$out/canvas-reopened.png" null: 2>&1 || true)
[ "$diff_pixels" = 0 ] || fail "the reopened canvas differs from the saved one in $diff_pixels pixels"

# 8. Exports through Ctrl+E: the format is chosen with keys in the size dialog's list (Home, then
# Down to its row), the loop count typed (OK by keys: Tab Tab Space), the name typed.
export_as() {  # ROW FILE [LOOPS] [RATIO]
  local row=$1 file=$2 loops=${3:-} ratio=${4:-} d
  keys_to "$main" ctrl+e
  d=$(wait_window '^Save size$') || fail "Ctrl+E showed no size dialog"
  sleep 0.3
  # Focus starts in the width field; the ratio is the third field, the format list the fourth.
  if [ -n "$ratio" ]; then
    keys_to "$d" Tab Tab
    type_into "$d" "$ratio"
    keys_to "$d" Tab Home
  else
    keys_to "$d" Tab Tab Tab Home
  fi
  [ "$row" -gt 0 ] && for _ in $(seq "$row"); do xdotool key Down; sleep 0.05; done
  sleep 0.3
  shot "export-${file%%.*}"
  keys_to "$d" Return
  wait_gone "$d" || fail "the size dialog stayed"
  if [ -n "$loops" ]; then
    d=$(wait_window '.') || fail "no loop-count dialog"
    sleep 0.3
    type_into "$d" "$loops"
    sleep 0.3
    shot "loops-${file%%.*}"
    keys_to "$d" Tab Tab space
    wait_gone "$d" || fail "the loop-count dialog stayed"
  fi
  d=$(wait_window '^Save Image$') || fail "no save dialog for $file"
  sleep 0.5
  type_into "$d" "$out/$file"
  confirm_path "$d"
  wait_file "$out/$file" || fail "nothing was exported at $out/$file"
  wait_gone "$d" || fail "the export's save dialog stayed"
}
# Rows: 0 PNG, 6 Animated GIF, 8 MP4 video. The pixel ratio 4 (kept for the later exports) gives
# 128 x 128 frames.
export_as 0 frame.png "" 4
export_as 6 anim.gif 1
export_as 8 movie.mp4 2
sleep 0.5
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
