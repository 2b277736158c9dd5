#!/usr/bin/env bash
# Journey "received": someone sent us tests/data/sample.tgf. Open it with Ctrl+O and the file
# dialog, export it as an animated GIF, pencil a stroke into the second frame of its top pixel
# layer, export a second GIF, and close without saving (the unsaved-changes question answered with
# keys). Checked without the editor's window: ImageMagick reads both GIFs, which must have the same
# frames except the painted one, and there one connected stroke whose core is the paint colour;
# the sample file must be byte for byte what it was.
# Usage: journey_received.sh TILEGROVE WM_DELETE SCREENSHOT_DIR
set -euo pipefail
app=$1
wm_delete=$2
shots=$3
journey=received
sample=$(cd "$(dirname "$0")/../data" && pwd)/sample.tgf
# shellcheck source=journey_lib.sh
source "$(dirname "$0")/journey_lib.sh"
began=$(date +%s)

# The editor opens the committed file itself (as a person opens what they received); the copy is
# only the reference it must still equal at the end.
[ -f "$sample" ] || fail "no sample document at $sample"
cp "$sample" "$home/sample-before.tgf"
out="$home/exports"
mkdir -p "$out"

# export_gif PATH [RATIO]: Ctrl+E; in the size dialog, when RATIO is given, the pixel ratio typed
# into its field and the format list (Tab from there), where "A" picks "Animated GIF"; without,
# the dialog's remembered ratio and format. Return takes the dialog (OK is its default button); OK
# clicked on the loop count (Return there only finishes the edit); the path typed over the file
# dialog's offered name.
export_gif() {
  local path=$1 ratio=${2:-}
  local size loops save
  keys_to "$main" ctrl+e
  size=$(wait_window '.') || fail "no dialog appeared (size dialog for $path)"
  if [ -n "$ratio" ]; then
    click_item widget ratioField "$size"
    xdotool key ctrl+a
    xdotool type --delay 50 "$ratio"
    wait_item_text widget ratioField "$ratio" "$size" || fail "the ratio field does not show $ratio"
    xdotool key Tab
    wait_focus exportFormat "$size" || fail "Tab did not move to the format list"
    xdotool type --delay 50 A
    wait_item_text widget exportFormat "Animated GIF" "$size" || fail "A did not pick Animated GIF"
  fi
  wait_item widget okButton "$size" >/dev/null
  shot "$(basename "$path" .gif)-size"
  keys_to "$size" Return
  loops=$(wait_window '.' "$size") || fail "no dialog appeared (loop count for $path)"
  wait_item widget okButton "$loops" >/dev/null
  shot "$(basename "$path" .gif)-loop-count"
  click_item widget okButton "$loops"
  save=$(wait_window '.' "$loops") || fail "no dialog appeared (save dialog for $path)"
  wait_item widget fileNameEdit "$save" >/dev/null
  type_into "$save" "$path"
  shot "$(basename "$path" .gif)-save-dialog"
  confirm_path "$save" "$path"
  wait_file "$path" || fail "$path was not written"
  wait_no_dialog "after exporting $path"
}

# ---- the journey ----
start
# A first start: the new-features popup comes up; OK (Return) answers it.
box=$(wait_window '.') || fail "no dialog appeared (new-features popup)"
wait_item widget OK "$box" >/dev/null
# Through the focus, not `key --window`: the popup closes on the press, and the release sent to a
# window that is gone is an X error.
keys_to "$box" Return
wait_no_dialog "the popup after OK"
ready
shot started

keys_to "$main" ctrl+o
open=$(wait_window '.') || fail "no dialog appeared (open dialog)"
wait_item widget fileNameEdit "$open" >/dev/null
type_into "$open" "$sample"
shot open-dialog
confirm_path "$open" "$sample"
wait_no_dialog "the open dialog"
wait_item area document >/dev/null
ready
shot opened

export_gif "$out/first.gif" 10

# The document on the canvas, from the widget map: 12 x 10 pixels shown as 6 x 5 cells.
map
read -r dx dy dw dh < <(item area document) || fail "no document on the canvas"
echo "the document shows at ${dw}x${dh}+${dx}+${dy} on the screen"
# Screen position of the centre of pixelization cell (cx, cy) of the 6 x 5 grid.
cell_x() { echo $((dx + (2 * $1 + 1) * dw / 12)); }
cell_y() { echo $((dy + (2 * $1 + 1) * dh / 10)); }

# The pointer tool (the default) picks the layer under a click: the top pixel layer is opaque at
# full-size pixel (5, 4), inside cell (2, 2).
focus_main
xdotool mousemove "$(cell_x 2)" "$(cell_y 2)" click 1
# Next frame, the pencil, a stroke along row 2 from cell 1 to cell 4.
xdotool key Right p
xdotool mousemove "$(cell_x 1)" "$(cell_y 2)" mousedown 1
for cx in 2 3 4; do
  sleep 0.1  # paced as a hand moves
  xdotool mousemove "$(cell_x "$cx")" "$(cell_y 2)"
done
xdotool mouseup 1
ready
shot stroke
[ -z "$(dialogs)" ] || fail "a message came up instead of the stroke (was the pixel layer not picked?)"

export_gif "$out/second.gif"

# Close as a window manager asks; the unsaved-changes question must come up, answered with its
# "Don't save" button.
focus_main
"$wm_delete" "$main" || fail "could not send WM_DELETE_WINDOW"
question=$(wait_window '.') || fail "no dialog appeared (unsaved-changes question)"
wait_item widget "Don't save" "$question" >/dev/null
shot question
click_item widget "Don't save" "$question"
wait_closed "the window stayed after \"Don't save\""

# ---- checks, by ImageMagick alone ----
cp "$out/first.gif" "$shots/e2e-received-first.gif"
cp "$out/second.gif" "$shots/e2e-received-second.gif"
cmp -s "$sample" "$home/sample-before.tgf" || fail "the sample document was changed"
ls "$(dirname "$sample")" | grep -q '^sample\.tgf\.' && fail "a file was left beside the sample document"

size=$(identify -format '%wx%h' "$out/first.gif[0]")
[ "$size" = 60x50 ] || fail "the first GIF is $size, not the 6 x 5 pixel size at ratio 10"
# Frame 1 was painted; a cell is 10 x 10 pixels, so the core is the stroke less 4 pixels on every
# side and at least three cells' worth.
"$(dirname "$0")/check_gif_stroke.sh" "$out/first.gif" "$out/second.gif" 3 1 4 300 \
  || fail "the two GIFs do not differ by one stroke in frame 1"
echo "journey received: passed in $(( $(date +%s) - began )) s"
