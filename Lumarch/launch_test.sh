#!/bin/bash
# The program as a user starts it, in a temporary home: it starts its SSDB server; a second copy hands its file
# over and ends without touching that server; SIGTERM runs the normal shutdown and leaves no server behind.
set -u
BIN="$1"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export HOME="$T" XDG_CONFIG_HOME="$T/.config" XDG_DATA_HOME="$T/.local/share" XDG_CACHE_HOME="$T/.cache"
export XDG_RUNTIME_DIR="$T/run" QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"
fail() {
  echo "FAIL: $*"
  for f in "$T"/*.log; do echo "--- $f"; tail -n 40 "$f"; done
  [ -n "${P:-}" ] && kill -KILL "$P" 2>/dev/null
  exit 1
}

"$BIN" >"$T/first.log" 2>&1 &
P=$!
SSDB=""
for _ in $(seq 1 300); do
  SSDB=$(ps --ppid "$P" -o pid=,comm= | awk '$2=="ssdb-server"{print $1}')
  [ -n "$SSDB" ] && [ -S "$XDG_RUNTIME_DIR/halcyra/instance.sock" ] && break
  sleep 0.1
done
[ -n "$SSDB" ] || fail "no SSDB server started"
[ -S "$XDG_RUNTIME_DIR/halcyra/instance.sock" ] || fail "the first copy does not listen"

timeout 90 "$BIN" "$T/photo.jpg" >"$T/second.log" 2>&1
rc=$?
[ $rc -eq 124 ] && fail "the second copy did not end within 90 s"
[ $rc -eq 0 ] || fail "the second copy did not end cleanly ($rc)"
kill -0 "$SSDB" 2>/dev/null || fail "the second copy stopped the first one's server"
kill -0 "$P" 2>/dev/null || fail "the first copy ended"
[ "$(ps --ppid "$P" -o pid=,comm= | awk '$2=="ssdb-server"{print $1}')" = "$SSDB" ] || fail "the server was restarted"

kill -TERM "$P"
for _ in $(seq 1 900); do kill -0 "$P" 2>/dev/null || break; sleep 0.1; done
kill -0 "$P" 2>/dev/null && fail "the program did not end within 90 s of SIGTERM"
wait "$P"
for _ in $(seq 1 100); do kill -0 "$SSDB" 2>/dev/null || break; sleep 0.1; done
kill -0 "$SSDB" 2>/dev/null && { kill -KILL "$SSDB"; fail "the server outlived the program"; }
[ -e "$XDG_RUNTIME_DIR/halcyra/instance.sock" ] && fail "the socket was left behind"
echo "ok"
