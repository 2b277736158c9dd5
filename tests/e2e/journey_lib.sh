# Shared set-up of the end-to-end journeys (sourced): a private HOME and XDG folders, the editor
# started as a person would start it, one screenshot after every step, and a close as a window
# manager asks for it. The sourcing script sets app, wm_delete, shots and journey first.
# The main window's title (it stays the same with a document open).
main_title='^Tilegrove$'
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
shot() { step=$((step + 1)); import -window root "$shots/e2e-$journey-$(printf %02d $step)-$1.png"; }
fail() { echo "$*" >&2; [ -f "$home/log" ] && cat "$home/log" >&2; exit 1; }

# start [FILE...]: the files are handed over as a file manager would.
start() {
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORMTHEME= \
    LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan_qt.supp:print_suppressions=0" \
    "$app" "$@" >"$home/log" 2>&1 &
  pid=$!
  timeout 60 xdotool search --sync --onlyvisible --name "$main_title" >/dev/null \
    || fail "no window named Tilegrove appeared"
  sleep 1
  # The popup carries the same title: the main window is the widest.
  main= ; local best=0 id
  for id in $(xdotool search --onlyvisible --name "$main_title"); do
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
    xdotool search --onlyvisible --name "$main_title" 2>/dev/null | grep -qx "$main" || break
    sleep 0.2
  done
  xdotool search --onlyvisible --name "$main_title" 2>/dev/null | grep -qx "$main" \
    && fail "the window stayed after one WM_DELETE_WINDOW request"
  timeout 120 tail --pid="$pid" -f /dev/null || fail "the window went but the editor did not end"
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "the editor ended with exit code $rc"
}

prefs="$home/data/org.tilegrove.Tilegrove/Preferences.xml"

# wait_window TITLE: prints the id of a visible window of the editor other than the main one whose
# title matches TITLE (an extended regular expression; an untitled dialog shows the application's
# name), waiting up to 30 s. Returns 1 when none appears: `id=$(wait_window X) || fail ...`.
# Windows are found by class: a title search misses the untitled dialogs.
wait_window() {
  local id
  for _ in $(seq 150); do
    for id in $(xdotool search --onlyvisible --class tilegrove 2>/dev/null | grep -vx "$main"); do
      xdotool getwindowname "$id" 2>/dev/null | grep -Eq -- "$1" && { echo "$id"; return 0; }
    done
    sleep 0.2
  done
  return 1
}

# wait_gone ID: waits up to 30 s until the window is no longer visible; 1 if it stays.
wait_gone() {
  for _ in $(seq 150); do
    xdotool search --onlyvisible --class tilegrove 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.2
  done
  return 1
}

# wait_file PATH: waits up to 60 s for a file that is not empty; 1 if none comes.
wait_file() {
  for _ in $(seq 300); do
    [ -s "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# keys_to WINDOW KEY...: keyboard focus to the window, then the keys.
keys_to() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w"
  xdotool key --delay 60 "$@"
}

# type_into WINDOW TEXT: replaces the focused field's text in the window by TEXT.
type_into() {
  xdotool windowfocus --sync "$1"
  xdotool key ctrl+a
  xdotool type --delay 30 "$2"
}

# drag X0 Y0 X1 Y1 [STEPS]: a stroke with the left button from one point of the main window to
# another, through STEPS (default 12) pointer moves, as a hand moves.
drag() {
  local n=${5:-12} i
  xdotool mousemove --window "$main" "$1" "$2" mousedown 1
  for i in $(seq 1 "$n"); do
    xdotool mousemove --window "$main" $(($1 + ($3 - $1) * i / n)) $(($2 + ($4 - $2) * i / n))
    sleep 0.03
  done
  xdotool mouseup 1
}

# click X Y: a left click at a point of the main window.
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
