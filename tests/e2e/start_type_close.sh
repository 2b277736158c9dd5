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
wait_item widget OK "$box" >/dev/null
shot popup
# Through the focus, not sent to the window: the popup closes on the key press, and a release sent
# to it afterwards finds no window (an X error that ended the journey on a busy machine).
keys_to "$box" Return
wait_gone "$box" || fail "the popup stayed after OK"
# Stored at once, not at the close (the window may go a moment before the file is written).
wait_text '<NewFeaturesPopupVersion type="int">39</NewFeaturesPopupVersion>' "$prefs" \
  || fail "OK did not store the popup version at once"
ready
shot window

# The chooser's blue field: clicked, its text replaced, Return.
click_item widget blueField "$main"
wait_focus blueField "$main" || fail "the blue field did not take the focus"
xdotool key ctrl+a
xdotool type --delay 50 '128'
xdotool key Return
wait_item_text widget blueField 128 "$main" || fail "the blue field does not show 128"
shot typed-blue
eval "$(xdotool getwindowgeometry --shell "$main")"
close_and_wait
grep -q '<PaintColor type="string">255.000000 208.000000 128.000000</PaintColor>' "$prefs" \
  || fail "the typed value did not become the paint colour: $(grep PaintColor "$prefs")"
grep -q "<WindowWidth type=\"int\">$WIDTH</WindowWidth>" "$prefs" \
  || fail "the window width $WIDTH was not stored: $(grep WindowWidth "$prefs")"

# Second start: no popup. It would be shown before the editor's event loop answers the map.
start
ready
[ -z "$(dialogs)" ] || fail "the popup came back after OK"
shot second-start
close_and_wait
echo "started, answered the popup, typed into the chooser and closed cleanly"
