#!/usr/bin/env bash
# Checks tg_xvfb_run: the command runs on a server of its own, its exit status comes back, a stop
# request reaches the command, several runs at once get different displays, and the server goes
# with its socket however the run ends, also when the runner and the command are killed
# outright (as ctest's timeout kills a test's process group).
# Usage: xvfb_run_test.sh TG_XVFB_RUN
set -euo pipefail
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The probe a command runs: its display, the server's pid (the Xvfb listening on that display),
# the screen size.
cat >"$work/probe.sh" <<'EOF'
#!/usr/bin/env bash
out=$1
n=${DISPLAY#:}
# The process holding the display's listening socket (its inode from /proc/net/unix).
inode=$(awk -v path="/tmp/.X11-unix/X$n" '$NF == path { print $7; exit }' /proc/net/unix)
server=
for p in $(pgrep -x Xvfb); do
  ls -l "/proc/$p/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && server=$p
done
size=$(xdotool getdisplaygeometry)
echo "$n $server $size" >"$out.tmp" && mv "$out.tmp" "$out"
shift
exec "$@"
EOF
chmod +x "$work/probe.sh"

# gone N PID: the server PID has ended and display N's socket is gone, or is a live server's that
# has taken the number since (a socket nobody answers on is what a killed server leaves).
gone() {
  local _
  [ -n "$2" ] || { echo "no server was found listening on display :$1" >&2; return 1; }
  for _ in $(seq 100); do
    if ! kill -0 "$2" 2>/dev/null; then
      [ ! -e "/tmp/.X11-unix/X$1" ] && return 0
      DISPLAY=":$1" xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    fi
    sleep 0.2
  done
  return 1
}

# 1. The command's display works at the screen size asked for, its exit status comes back, and
# the server ends with it.
rc=0
"$runner" --screen 640x480x24 "$work/probe.sh" "$work/one" sh -c 'exit 7' || rc=$?
[ "$rc" = 7 ] || fail "exit status $rc, expected 7"
read -r n server w h <"$work/one"
[ "$w $h" = "640 480" ] || fail "the display is ${w}x$h, expected 640x480"
gone "$n" "$server" || fail "the server $server of display :$n or its socket stayed after the command ended"
echo "ok: exit status, screen size, server stopped"

# 2. Four at once: four different displays, each server gone afterwards.
pids=()
for i in 1 2 3 4; do
  "$runner" "$work/probe.sh" "$work/many$i" sleep 1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a run beside others failed"; done
displays=$(for i in 1 2 3 4; do cut -d' ' -f1 "$work/many$i"; done | sort -u | wc -l)
[ "$displays" = 4 ] || fail "four runs at once shared displays: $(cat "$work"/many*)"
for i in 1 2 3 4; do
  read -r n server _ <"$work/many$i"
  gone "$n" "$server" || fail "server $server of display :$n stayed"
done
echo "ok: four runs at once on four displays"

# 3. TERM to the runner goes to the command first (which may clean up); then the server stops.
"$runner" "$work/probe.sh" "$work/term" \
  bash -c 'trap "echo cleaned >'"$work"'/cleaned; exit 3" TERM; touch '"$work"'/trapped; sleep 60 & wait' &
p=$!
for _ in $(seq 300); do [ -e "$work/trapped" ] && break; sleep 0.1; done
[ -e "$work/trapped" ] || fail "the command did not start"
kill -TERM "$p"
rc=0
wait "$p" || rc=$?
[ "$rc" = 3 ] || fail "exit status $rc after TERM, expected the command's 3"
[ -f "$work/cleaned" ] || fail "the command did not get TERM"
read -r n server _ <"$work/term"
gone "$n" "$server" || fail "the server $server of display :$n stayed after TERM"
echo "ok: TERM passed on, server stopped"

# 4. Killed outright as ctest kills a test that runs out of time: every process descended from
# the runner gets SIGKILL. The server still stops and removes its socket (a server killed with
# them would leave the socket).
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
"$runner" "$work/probe.sh" "$work/killed" sleep 60 &
p=$!
for _ in $(seq 300); do [ -s "$work/killed" ] && break; sleep 0.1; done
[ -s "$work/killed" ] || fail "the command did not start"
kill -KILL $(descendants "$p") "$p"
{ wait "$p"; } 2>/dev/null || true  # "Killed", expected
read -r n server _ <"$work/killed"
gone "$n" "$server" || fail "the server $server of display :$n or its socket stayed after its runner was killed"
echo "ok: runner and its descendants killed, server stopped and its socket removed"

# 5. Usage errors and a command that cannot run.
rc=0
"$runner" 2>/dev/null || rc=$?
[ "$rc" = 2 ] || fail "no command: exit status $rc, expected 2"
rc=0
"$runner" /nonexistent/program 2>"$work/err" || rc=$?
[ "$rc" = 127 ] || fail "a missing program: exit status $rc, expected 127"
grep -q "cannot run /nonexistent/program" "$work/err" || fail "no message for a missing program"
echo "ok: usage and a missing program"
