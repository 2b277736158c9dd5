#!/usr/bin/env bash
# The editor starts, shows a window titled "Tilegrove" that xdotool finds, writes its preferences
# into the data folder and keeps running: its event loop answers a widget-map request.
# Usage: app_start_xvfb.sh PATH_TO_TILEGROVE
set -euo pipefail
app=$1
home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
  TG_WIDGET_MAP="$home/widgets.map" ASAN_OPTIONS=detect_leaks=0 "$app" >"$home/log" 2>&1 &
pid=$!
# Polled, not `search --sync`: xdotool sets no X error handler, so a window the editor drops while
# the search walks the tree (as it does while it starts) ends that search with BadWindow.
wid=
for _ in $(seq 450); do
  wid=$(xdotool search --onlyvisible --name '^Tilegrove$' 2>/dev/null | head -n 1) || true
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$wid" ]; then
  echo "no window named Tilegrove appeared" >&2; cat "$home/log" >&2; exit 1
fi
echo "window $wid"
prefs="$home/data/org.tilegrove.Tilegrove/Preferences.xml"
# Written as it starts; the window may show a moment before the file is there.
for _ in $(seq 150); do
  grep -q '<PreferencesVersion type="int">1</PreferencesVersion>' "$prefs" 2>/dev/null && break
  sleep 0.2
done
grep -q '<PreferencesVersion type="int">1</PreferencesVersion>' "$prefs" || { echo "no preferences in $prefs" >&2; exit 1; }
kill -USR1 "$pid" 2>/dev/null || { echo "the editor ended early" >&2; cat "$home/log" >&2; exit 1; }
for _ in $(seq 300); do
  [ -f "$home/widgets.map" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the editor ended early" >&2; cat "$home/log" >&2; exit 1; }
  sleep 0.2
done
grep -q $'\twindow\tmainWindow\t' "$home/widgets.map" 2>/dev/null \
  || { echo "the editor's event loop did not answer (no widget map naming its window)" >&2; exit 1; }
echo "started and running"
