# Shared set-up of the end-to-end journeys (sourced): a private HOME and XDG folders, the editor
# started as a person would start it, one screenshot after every step, and a close as a window
# manager asks for it. The sourcing script sets app, wm_delete, shots and journey first.
#
# On a busy machine every step may take seconds, so nothing here waits a fixed time for the
# editor: each wait polls for what it needs and ends with a clear failure when that never comes.
# Windows are seen through tg_xwindows (built beside tg_wm_delete), which never fails on a window
# that goes while it looks, as `xdotool search` does, and tells dialogs from popups (menus,
# tooltips, completer lists), which must never be taken for a dialog.
# The main window's title (it stays the same with a document open).
main_title='Tilegrove'
xwindows="$(dirname "$wm_delete")/tg_xwindows"
[ -x "$xwindows" ] || { echo "no window lister at $xwindows" >&2; exit 1; }
mkdir -p "$shots"
home=$(mktemp -d)
pid=
main=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
step=0
shot() { step=$((step + 1)); import -window root "$shots/e2e-$journey-$(printf %02d $step)-$1.png"; }
fail() { echo "$*" >&2; [ -f "$home/log" ] && cat "$home/log" >&2; exit 1; }

# ---- the editor's windows ----
# windows: the editor's shown top-level windows, one a line, oldest (bottom) first:
# ID KIND X Y WIDTH HEIGHT TITLE, KIND "popup" (override-redirect) or "window".
windows() {
  local _
  for _ in 1 2 3 4 5; do
    "$xwindows" tilegrove && return 0
    sleep 0.5
  done
  fail "the X server could not be reached"
}
# dialogs: the ids of the shown windows other than the main one that are not popups, oldest first.
dialogs() { windows | awk -v main="$main" '$2 == "window" && $1 != main { print $1 }'; }
# popups: the ids of the shown menus, tooltips and lists.
popups() { windows | awk '$2 == "popup" { print $1 }'; }
# shown ID: whether that window is shown.
shown() { windows | awk -v id="$1" '$1 == id { found = 1 } END { exit !found }'; }
# title_of ID: the window's title ("" when it is not shown).
title_of() {
  windows | awk -v id="$1" '$1 == id { for (i = 1; i <= 6; i++) sub(/^[^ ]+ /, ""); print; exit }'
}

# wait_window TITLE [GONE]: prints the id of the newest shown dialog whose title matches TITLE (an
# extended regular expression; an untitled dialog shows the application's name), waiting up to
# 60 s; with GONE, only once that window (the dialog before) has gone. Returns 1 when none comes:
# `id=$(wait_window X) || fail ...`.
wait_window() {
  local id found
  for _ in $(seq 300); do
    if [ -z "${2:-}" ] || ! shown "$2"; then
      found=
      for id in $(dialogs); do
        title_of "$id" | grep -Eq -- "$1" && found=$id
      done
      [ -n "$found" ] && { echo "$found"; return 0; }
    fi
    sleep 0.2
  done
  return 1
}

# wait_gone ID: waits up to 60 s until the window is no longer shown; 1 if it stays.
wait_gone() {
  for _ in $(seq 300); do
    shown "$1" || return 0
    sleep 0.2
  done
  return 1
}

# wait_no_dialog WHAT: waits up to 60 s until no dialog is shown; fails naming WHAT if one stays.
wait_no_dialog() {
  for _ in $(seq 300); do
    [ -z "$(dialogs)" ] && return 0
    sleep 0.2
  done
  fail "a dialog stayed open ($1)"
}

# wait_popup BEFORE MIN_HEIGHT: prints the id of a popup not in BEFORE (a list of ids) at least
# MIN_HEIGHT pixels high, waiting up to 60 s (a menu, not a tooltip); 1 when none comes.
wait_popup() {
  local id
  for _ in $(seq 300); do
    id=$(windows | awk -v before=" $(echo $1) " -v min="$2" \
      '$2 == "popup" && index(before, " " $1 " ") == 0 && $6 >= min { print $1 }' | tail -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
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

# wait_text TEXT PATH: waits up to 30 s until the file holds TEXT (a fixed string); 1 if it never does.
wait_text() {
  for _ in $(seq 150); do
    grep -qF -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# ---- keys and the pointer ----
# focus WINDOW: the keyboard focus to the window; fails clearly when the window is not there or
# does not take it (xdotool's --sync gives up silently after 15 s).
focus() {
  local got
  shown "$1" || fail "no window $1 to give the focus to"
  xdotool windowfocus --sync "$1" || fail "the focus could not be given to window $1"
  got=$(xdotool getwindowfocus 2>/dev/null || true)
  [ "$got" = "$1" ] || fail "window $1 did not take the focus (it is at ${got:-none})"
}
focus_main() { focus "$main"; }

# keys_to WINDOW KEY...: keyboard focus to the window, then the keys. They go through the focus,
# never to the window itself: a window that closes on a key press is gone for the key's release,
# and that is an X error.
keys_to() {
  local w=$1
  shift
  focus "$w"
  xdotool key --delay 60 "$@"
}

# type_into WINDOW TEXT: replaces the focused field's text in the window by TEXT.
type_into() {
  focus "$1"
  xdotool key ctrl+a
  xdotool type --delay 30 "$2"
}

# confirm_path DIALOG: Return in a file dialog, typed into its name field, until the dialog goes.
# The field's completer may show its list over the dialog, also a while after the typing (once the
# folder has been read), and a Return then only closes the list. So Return goes once the list has
# stayed shown or stayed away for a second, and again when the list came or went after it.
confirm_path() {
  local last now stable
  list_state() { if [ -n "$(popups)" ]; then echo shown; else echo none; fi; }
  for _ in 1 2 3 4; do
    last= stable=0
    for _ in $(seq 150); do
      now=$(list_state)
      if [ "$now" = "$last" ]; then stable=$((stable + 1)); else stable=0 last=$now; fi
      [ "$stable" -ge 5 ] && break
      sleep 0.2
    done
    shown "$1" || return 0
    keys_to "$1" Return
    for _ in $(seq 100); do
      shown "$1" || return 0
      [ "$(list_state)" != "$last" ] && break
      sleep 0.2
    done
  done
  fail "the file dialog stayed after Return"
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

# ---- starting and closing ----
# start [FILE...]: the files are handed over as a file manager would. Waits up to 90 s for the
# main window: the widest shown window titled Tilegrove (the popup carries the same title).
start() {
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORMTHEME= \
    LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan_qt.supp:print_suppressions=0" \
    "$app" "$@" >"$home/log" 2>&1 &
  pid=$!
  main=
  for _ in $(seq 450); do
    main=$(windows | awk -v t="$main_title" \
      '$2 == "window" && $7 == t && NF == 7 && $5 > best { best = $5; id = $1 } END { print id }')
    [ -n "$main" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the editor ended as it started"
    sleep 0.2
  done
  [ -n "$main" ] || fail "no window named Tilegrove appeared"
}

close_and_wait() {
  # One request, as one click on a window manager's close button: the window must go at once
  # (unmapped within 20 s, even on a loaded machine) and the process end (the sanitizers' leak
  # check at exit may take a while).
  "$wm_delete" "$main" || fail "could not send WM_DELETE_WINDOW"
  wait_closed "the window stayed after one WM_DELETE_WINDOW request"
}

# wait_closed WHY: waits for the main window to go (failing with WHY when it stays), then for the
# editor to end with exit code 0.
wait_closed() {
  local rc=0
  for _ in $(seq 100); do
    shown "$main" || break
    sleep 0.2
  done
  shown "$main" && fail "$1"
  timeout 120 tail --pid="$pid" -f /dev/null || fail "the window went but the editor did not end"
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "the editor ended with exit code $rc"
}

prefs="$home/data/org.tilegrove.Tilegrove/Preferences.xml"
