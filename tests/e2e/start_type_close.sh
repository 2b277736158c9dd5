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
mkdir -p "$shots"
home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
step=0
shot() { step=$((step + 1)); import -window root "$shots/e2e-start-$(printf %02d $step)-$1.png"; }
fail() { echo "$*" >&2; [ -f "$home/log" ] && cat "$home/log" >&2; exit 1; }

start() {
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORMTHEME= \
    LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan_qt.supp:print_suppressions=0" \
    "$app" >"$home/log" 2>&1 &
  pid=$!
  timeout 60 xdotool search --sync --onlyvisible --name '^Tilegrove$' >/dev/null \
    || fail "no window named Tilegrove appeared"
  sleep 1
  # The popup carries the same title: the main window is the widest.
  main= ; local best=0 id
  for id in $(xdotool search --onlyvisible --name '^Tilegrove$'); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" -gt "$best" ]; then best=$WIDTH; main=$id; fi
  done
  [ -n "$main" ] || fail "the main window vanished"
}

# Every visible top-level window but the main one (the popup, when it shows).
others() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$main" || true; }

close_and_wait() {
  local rc=0
  # One request, as one click on a window manager's close button: the window must go at once
  # (unmapped within 20 s, even on a loaded machine) and the process end (the sanitizers' leak
  # check at exit may take a while).
  "$wm_delete" "$main" || fail "could not send WM_DELETE_WINDOW"
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Tilegrove$' 2>/dev/null | grep -qx "$main" || break
    sleep 0.2
  done
  xdotool search --onlyvisible --name '^Tilegrove$' 2>/dev/null | grep -qx "$main" \
    && fail "the window stayed after one WM_DELETE_WINDOW request"
  timeout 120 tail --pid="$pid" -f /dev/null || fail "the window went but the editor did not end"
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "the editor ended with exit code $rc"
}

prefs="$home/data/org.tilegrove.Tilegrove/Preferences.xml"
start
# First start: the popup appears over the window.
for _ in $(seq 50); do box=$(others | head -1); [ -n "$box" ] && break; sleep 0.2; done
[ -n "$box" ] || fail "no new-features popup at the first start"
sleep 0.5
shot popup
xdotool windowfocus --sync "$box"
xdotool key --window "$box" Return
for _ in $(seq 50); do [ -z "$(others)" ] && break; sleep 0.2; done
[ -z "$(others)" ] || fail "the popup stayed after OK"
grep -q '<NewFeaturesPopupVersion type="int">39</NewFeaturesPopupVersion>' "$prefs" \
  || fail "OK did not store the popup version at once"
shot window

# The chooser's number fields sit at the top of the right panel, 40 px from the window's right edge
# for blue (the panel is anchored there).
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" $((WIDTH - 40)) 101 click 1
sleep 0.3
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
[ -z "$(others)" ] || fail "the popup came back after OK"
shot second-start
close_and_wait
echo "started, answered the popup, typed into the chooser and closed cleanly"
