#!/usr/bin/env bash
# The program's resident memory while photos are opened one after another from outside, the way a file manager
# opens them with the default viewer: `halcyra FILE` hands the file to the running copy, which opens a viewer.
#
#   bench/viewer/open_from_outside_rss.sh [BUILD_DIR] [COUNT] [WIDTH] [HEIGHT] [REUSE] [ZOOM]
#
# BUILD_DIR defaults to build (an optimised build: `cmake --preset default && cmake --build --preset default`,
# plus the viewer_sample_folder target). COUNT photos of WIDTH x HEIGHT (defaults 40, 800 x 600) are written to a
# fresh home; REUSE=1 sets "KyPreviewWindowCount" so the photos replace each other in one viewer. ZOOM=1 zooms into
# each photo once it is shown (nine steps of the mouse wheel over the screen's centre, where the new viewer lies,
# through xdotool), so that every photo is decoded in full. Runs under xvfb-run (a 1920 x 1080 screen). Prints the
# RSS of the empty program (main window shown, settled), after every fifth photo, and the peak, then the goal's
# figure as a counter ("peak_above_empty_MB" and its ratio to the 300 MB goal). A set-up step that fails (the
# program not started, a first photo handed over that opens no viewer, the program gone) ends the script with a message
# and status 1.
set -euo pipefail

BUILD=${1:-build}
COUNT=${2:-40}
WIDTH=${3:-800}
HEIGHT=${4:-600}
REUSE=${5:-0}
ZOOM=${6:-0}
BUILD=$(cd "$BUILD" && pwd)
HALCYRA="$BUILD/bin/halcyra"
SAMPLES="$BUILD/bin/viewer_sample_folder"
[[ -x "$HALCYRA" ]] || { echo "no $HALCYRA" >&2; exit 1; }
[[ -x "$SAMPLES" ]] || { echo "no $SAMPLES (cmake --build $BUILD --target viewer_sample_folder)" >&2; exit 1; }
if [[ $ZOOM == 1 ]]; then command -v xdotool >/dev/null || { echo "ZOOM=1 needs xdotool" >&2; exit 1; }; fi

WORK=$(mktemp -d /tmp/halcyra_rss.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
PHOTOS="$HOME/Pictures/opened"
"$SAMPLES" "$PHOTOS" --photos "$COUNT" "$WIDTH" "$HEIGHT"
if [[ $REUSE == 1 ]]; then
  # The standard suite, read by the program at launch: open every photo in the newest viewer.
  mkdir -p "$XDG_CONFIG_HOME/halcyra"
  cat >"$XDG_CONFIG_HOME/halcyra/com.orvane.halcyra.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>KyPreviewWindowCount</key><integer>1</integer></dict></plist>
PLIST
fi

command -v xdotool >/dev/null || { echo "needs xdotool (to check that each photo opened a viewer)" >&2; exit 1; }
[[ -n $(find "$PHOTOS" -maxdepth 1 -name 'photo_*.jpg' -print -quit 2>/dev/null) ]] ||
  { echo "$SAMPLES wrote no photos into $PHOTOS" >&2; exit 1; }
export HALCYRA SAMPLES PHOTOS COUNT REUSE ZOOM
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
set -euo pipefail
fail() {
  echo "open_from_outside_rss: $*" >&2
  tail -20 "$HOME/halcyra.log" >&2
  kill -TERM $PID 2>/dev/null || true
  exit 1
}
alive() { kill -0 $PID 2>/dev/null || fail "the program is gone ($1)"; }
windows() { xdotool search --onlyvisible --pid $PID 2>/dev/null | wc -l; }
rss() { awk "/^VmRSS/ {print int(\$2 / 1024)}" /proc/$PID/status; }
# Waits until the RSS has stopped moving (three equal readings 0.3 s apart), bounded by 30 s.
settle() {
  local last=-1 same=0 i
  for i in $(seq 1 100); do
    local now; now=$(rss)
    if [[ $now == "$last" ]]; then same=$((same + 1)); else same=0; fi
    [[ $same -ge 3 ]] && return 0
    last=$now
    sleep 0.3
  done
}
"$HALCYRA" >"$HOME/halcyra.log" 2>&1 &
PID=$!
UP=0
for i in $(seq 1 200); do [[ -S "$XDG_RUNTIME_DIR/halcyra/instance.sock" ]] && UP=1 && break; sleep 0.1; done
(( UP )) || fail "the program did not start (no instance socket after 20 s)"
alive "at start"
settle
BASE=$(rss)
echo "empty program: ${BASE} MB"
n=0
PEAK=$BASE
for f in "$PHOTOS"/photo_*.jpg; do
  before=$(windows)
  "$HALCYRA" "$f" >/dev/null 2>&1 || fail "handing $f over failed"
  n=$((n + 1))
  settle
  alive "after $f"
  # The first photo must open a viewer window (later ones may replace the photo in a viewer or close the oldest).
  if (( n == 1 )); then
    (( $(windows) > before )) || fail "$f opened no viewer window"
  fi
  if [[ $ZOOM == 1 ]]; then
    xdotool mousemove 960 540 click --repeat 9 --delay 300 5
    settle
  fi
  now=$(rss)
  [[ $now -gt $PEAK ]] && PEAK=$now
  if (( n % 5 == 0 || n == COUNT || COUNT < 10 )); then echo "after $n photos: ${now} MB (+$((now - BASE)) MB)"; fi
done
echo "peak: ${PEAK} MB (+$((PEAK - BASE)) MB above the empty program)"
awk -v d=$((PEAK - BASE)) "BEGIN { printf \"peak_above_empty_MB=%d x_goal_300MB=%.2f\\n\", d, d / 300 }"
kill -TERM $PID
wait $PID || true
'
