#!/usr/bin/env bash
# Journey "start": the editor starts on a first run, shows the new-features popup, which OK
# answers; a value typed into the colour chooser's blue field becomes the paint colour; asked to
# close as a window manager would, it ends with exit code 0 and its preferences hold the colour,
# the window's size and the answered popup. A second start shows no popup.
# Usage: start_type_close.sh TILEGROVE WM_DELETE SCREENSHOT_DIR
set -euo pipefail
app=$1
wm_delete=$2
shots=$3
journey=start
# shellcheck source=journey_lib.sh
source "$(dirname "$0")/journey_lib.sh"
start
# First start: the popup appears over the window.
box=$(wait_window '.') || fail "no new-features popup at the first start"
sleep 0.5  # painted for the screenshot
shot popup
# Through the focus, not sent to the window: the popup closes on the key press, and a release sent
# to it afterwards finds no window (an X error that ended the journey on a busy machine).
keys_to "$box" Return
wait_gone "$box" || fail "the popup stayed after OK"
# Stored at once, not at the close (the window may go a moment before the file is written).
wait_text '<NewFeaturesPopupVersion type="int">39</NewFeaturesPopupVersion>' "$prefs" \
  || fail "OK did not store the popup version at once"
shot window

# The chooser's number fields sit at the top of the right panel, 40 px from the window's right edge
# for blue (the panel is anchored there).
eval "$(xdotool getwindowgeometry --shell "$main")"
focus_main
xdotool mousemove --window "$main" $((WIDTH - 40)) 101 click 1
xdotool key ctrl+a
xdotool type --delay 50 '128'
xdotool key Return
sleep 0.5
shot typed-blue
close_and_wait
grep -q '<PaintColor type="string">255.000000 208.000000 128.000000</PaintColor>' "$prefs" \
  || fail "the typed value did not become the paint colour: $(grep PaintColor "$prefs")"
grep -q "<WindowWidth type=\"int\">$WIDTH</WindowWidth>" "$prefs" \
  || fail "the window width $WIDTH was not stored: $(grep WindowWidth "$prefs")"

# Second start: no popup.
start
sleep 2
[ -z "$(dialogs)" ] || fail "the popup came back after OK"
shot second-start
close_and_wait
echo "started, answered the popup, typed into the chooser and closed cleanly"
