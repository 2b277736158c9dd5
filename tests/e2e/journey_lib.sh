# Shared set-up of the end-to-end journeys (sourced): a private HOME and XDG folders, the editor
# started as a person would start it, one screenshot after every step, and a close as a window
# manager asks for it. The sourcing script sets app, wm_delete, shots and journey first.
#
# On a busy machine every step may take seconds, so nothing here waits a fixed time for the
# editor: each wait polls for what it needs and ends with a clear failure when that never comes.
# Windows are seen through tg_xwindows (built beside tg_wm_delete), which never fails on a window
# that goes while it looks, as `xdotool search` does, and tells dialogs from popups (menus,
# tooltips, completer lists), which must never be taken for a dialog. Widgets, menu entries and
# the parts the editor paints (the timeline's cells, the document on the canvas) are found by name
# in the editor's widget map (TG_WIDGET_MAP, src/interface/shell/widgetmap.h), asked for with
# SIGUSR1 and answered on the editor's event loop. A map shows the editor as it was when it
# answered, which may be before it has read input sent just before the request: a step that needs
# the effect of an input waits for that effect to show in the map.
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
map_file="$home/widgets.map"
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

# ---- the widget map ----
# map: a fresh map of the editor's widgets in $map_file, once the editor has come round to it
# (up to 60 s).
map() {
  local _
  rm -f "$map_file"
  [ -n "$pid" ] && kill -USR1 "$pid" 2>/dev/null || fail "the editor is not running (asked for its widget map)"
  for _ in $(seq 300); do
    [ -f "$map_file" ] && return 0
    sleep 0.2
  done
  fail "the editor wrote no widget map within 60 s"
}
# ready: waits until the editor's event loop comes round (what it showed before is painted), for a
# screenshot.
ready() { map; }
# item KIND NAME [WINDOW]: "X Y WIDTH HEIGHT" of the item in the last map (in WINDOW when given);
# 1 when it is not there.
item() {
  awk -F'\t' -v k="$1" -v n="$2" -v w="${3:-}" \
    '$2 == k && $3 == n && (w == "" || $1 == w) { print $4, $5, $6, $7; found = 1; exit } END { exit !found }' \
    "$map_file"
}
# item_text KIND NAME [WINDOW]: the item's text in the last map.
item_text() {
  awk -F'\t' -v k="$1" -v n="$2" -v w="${3:-}" \
    '$2 == k && $3 == n && (w == "" || $1 == w) { print $8; exit }' "$map_file"
}
# entry_index LIST TEXT [WINDOW]: the index of the list box's entry that reads TEXT; 1 if none.
entry_index() {
  awk -F'\t' -v p="$1." -v t="$2" -v w="${3:-}" \
    '$2 == "entry" && index($3, p) == 1 && $8 == t && (w == "" || $1 == w) { print substr($3, length(p) + 1); found = 1; exit } END { exit !found }' \
    "$map_file"
}
# choose LIST TEXT WINDOW: with the list box holding the keyboard focus, its entry TEXT chosen with
# the arrow keys (as many as the map says), then waits until the box shows it.
choose() {
  local from to
  map
  from=$(entry_index "$1" "$(item_text widget "$1" "$3")" "$3") || fail "the list $1 shows no entry of its own"
  to=$(entry_index "$1" "$2" "$3") || fail "the list $1 has no entry '$2'"
  if [ "$to" -gt "$from" ]; then
    xdotool key --delay 60 $(printf 'Down %.0s' $(seq $((to - from))))
  elif [ "$to" -lt "$from" ]; then
    xdotool key --delay 60 $(printf 'Up %.0s' $(seq $((from - to))))
  fi
  wait_item_text widget "$1" "$2" "$3" || fail "the list $1 does not show '$2'"
}
# count_items KIND PREFIX: how many items of that kind have a name starting with PREFIX.
count_items() { awk -F'\t' -v k="$1" -v p="$2" '$2 == k && index($3, p) == 1 { n++ } END { print n + 0 }' "$map_file"; }
# wait_item KIND NAME [WINDOW]: waits up to 60 s until the item is shown; prints its rectangle.
wait_item() {
  local _
  for _ in $(seq 150); do
    map
    item "$@" && return 0
    sleep 0.2
  done
  fail "no $1 named '$2' appeared${3:+ in window $3}"
}
# wait_item_text KIND NAME TEXT [WINDOW [SECONDS]]: waits up to SECONDS (default 60) until the
# item shows TEXT; 1 if it never does.
wait_item_text() {
  local deadline=$((SECONDS + ${5:-60}))
  while :; do
    map
    [ "$(item_text "$1" "$2" "${4:-}")" = "$3" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
# wait_focus NAME [WINDOW]: waits up to 60 s until the widget named NAME has the keyboard focus;
# 1 if it never does.
wait_focus() {
  local _
  for _ in $(seq 150); do
    map
    item focus "$1" "${2:-}" >/dev/null && return 0
    sleep 0.2
  done
  return 1
}
# centre X Y W H: the centre of a rectangle.
centre() { echo $(($1 + $3 / 2)) $(($2 + $4 / 2)); }
# click_item KIND NAME [WINDOW]: a left click on the middle of the item, once it is shown.
click_item() {
  local x y
  read -r x y < <(centre $(wait_item "$@"))
  xdotool mousemove "$x" "$y" click 1
}
# point_in KIND NAME FX FY: the screen point at fractions FX, FY (0..1, as decimals) of the item's
# rectangle in the last map.
point_in() {
  local r
  r=$(item "$1" "$2") || fail "no $1 named '$2' in the widget map"
  awk -v fx="$3" -v fy="$4" -v r="$r" 'BEGIN { split(r, a, " "); printf "%d %d\n", a[1] + fx * a[3], a[2] + fy * a[4] }'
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

# confirm_path DIALOG PATH: types PATH into the file dialog's name field and presses Return until
# the dialog goes. The field is read back from the widget map before each Return: the dialog may
# rewrite it when its folder's listing comes in after the typing, and the path is then typed
# again. The field's completer may show its list over the dialog, also a while after the typing,
# and a Return then only closes the list; so Return goes once the field holds the path and the
# list has stayed shown or away for a moment, and the next round types and presses again.
confirm_path() {
  local dialog=$1 path=$2 last now stable
  list_state() { if [ -n "$(popups)" ]; then echo shown; else echo none; fi; }
  for _ in 1 2 3 4 5; do
    shown "$dialog" || return 0
    type_into "$dialog" "$path"
    last= stable=0
    for _ in $(seq 100); do
      map
      shown "$dialog" || return 0
      [ "$(item_text widget fileNameEdit "$dialog")" = "$path" ] || { stable=-1; break; }
      now=$(list_state)
      if [ "$now" = "$last" ]; then stable=$((stable + 1)); else stable=0 last=$now; fi
      [ "$stable" -ge 3 ] && break
      sleep 0.2
    done
    [ "$stable" -ge 3 ] || continue
    keys_to "$dialog" Return
    for _ in $(seq 100); do
      shown "$dialog" || return 0
      [ "$(list_state)" != "$last" ] && break
      sleep 0.2
    done
  done
  map
  fail "the file dialog stayed after Return (its name field holds '$(item_text widget fileNameEdit "$dialog")')"
}

# drag X0 Y0 X1 Y1 [STEPS]: a stroke with the left button from one point of the screen to another,
# through STEPS (default 12) pointer moves paced as a hand moves.
drag() {
  local n=${5:-12} i
  xdotool mousemove "$1" "$2" mousedown 1
  for i in $(seq 1 "$n"); do
    xdotool mousemove $(($1 + ($3 - $1) * i / n)) $(($2 + ($4 - $2) * i / n))
    sleep 0.03
  done
  xdotool mouseup 1
}

# ---- starting and closing ----
# start [FILE...]: the files are handed over as a file manager would. Waits up to 90 s for the
# main window: the widest shown window titled Tilegrove (the popup carries the same title).
start() {
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORMTHEME= TG_WIDGET_MAP="$map_file" \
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
