# Shared set-up of the end-to-end journeys (sourced): a private HOME and XDG folders, the editor
# started as a person would start it, one screenshot after every step, and a close as a window
# manager asks for it. The sourcing script sets app, wm_delete, shots and journey first.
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
