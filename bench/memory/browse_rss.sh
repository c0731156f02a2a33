#!/usr/bin/env bash
# Resident memory of the whole program (halcyra, the face service mosswick and ssdb-server) after a new user's
# browsing: a fresh home whose Pictures folder holds COUNT photos (Debian's opencv-doc sample photos, repeated with
# a changed byte when there are fewer), the program started under Xvfb, the face service left to analyse them,
# then every sidebar page visited in turn by a click on its row (ROUNDS times), and the memory read from /proc.
#
#   bench/memory/browse_rss.sh [BUILD_DIR] [COUNT] [ROUNDS] [DISPLAY_NUMBER]
#
# BUILD_DIR defaults to build (the optimised tree with the halcyra, mosswick, ssdb-server and models targets
# built). Prints, per process and summed: RSS and PSS (MB) after the analysis, after the browsing and the peak RSS
# seen (VmHWM), plus mosswick's thread count and its anonymous (unnamed) and heap mappings, and the figures the goal
# names as counters ("all_rss_MB", "halcyra_peak_MB", with their ratio to the goal). Goal (bench/memory/README.md):
# all processes at most 200 MB resident after browsing every page twice, the main program's peak at most 250 MB.
# SCREENSHOT_DIR=<folder> keeps a screenshot of each page visited, SMAPS_DIR=<folder> each process's /proc/PID/smaps
# at each report.
#
# A set-up step that fails (no window, a sidebar click that changes nothing, no "开始检索人物" button on the people
# page, no face service, an analysis still running after its bound, a process gone at a report) ends the script
# with a message and status 1 before any figure is printed.
set -euo pipefail

BUILD=${1:-build}
COUNT=${2:-64}
ROUNDS=${3:-2}
DISPNUM=${4:-75}
BUILD=$(cd "$BUILD" && pwd)
HALCYRA="$BUILD/bin/halcyra"
PHOTOS_SRC=/usr/share/doc/opencv-doc/examples/data
for tool in Xvfb xdotool import convert compare; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[[ -x "$HALCYRA" ]] || { echo "no $HALCYRA" >&2; exit 1; }
[[ -d "$PHOTOS_SRC" ]] || { echo "no $PHOTOS_SRC (apt-get install opencv-doc)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/halcyra_browse_rss.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "browse_rss: $*" >&2
  [[ -n ${HPID:-} ]] && tail -20 "$WORK/halcyra.log" >&2
  exit 1
}
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME/Pictures" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The library: the sample photos, then copies with their last byte changed until COUNT files are there.
mapfile -t SOURCES < <(find "$PHOTOS_SRC" -maxdepth 1 \( -name '*.jpg' -o -name '*.png' \) -size +20k | sort)
n=0 round=0
while (( n < COUNT )); do
  for src in "${SOURCES[@]}"; do
    (( n < COUNT )) || break
    base=$(basename "$src")
    if (( round == 0 )); then
      cp "$src" "$HOME/Pictures/$base"
    else
      dst="$HOME/Pictures/${base%.*}_$round.${base##*.}"
      cp "$src" "$dst"
      printf '%b' "\\x$(printf %02x $((round % 256)))" >>"$dst"
    fi
    n=$((n + 1))
  done
  round=$((round + 1))
done

Xvfb ":$DISPNUM" -screen 0 1920x1080x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
export DISPLAY=":$DISPNUM"
for _ in $(seq 1 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

"$HALCYRA" >"$WORK/halcyra.log" 2>&1 &
HPID=$!
PIDS=("$HPID" "${PIDS[@]}")

child() { ps --ppid "$HPID" -o pid=,comm= | awk -v n="$1" '$2==n{print $1; exit}'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Waits until process $1 has used no CPU for 3 s running (bounded by $2 seconds); status 1 when it is still busy.
wait_idle() {
  local pid=$1 limit=$2 last=-1 same=0 i now
  for i in $(seq 1 $((limit * 2))); do
    now=$(cpu_ticks "$pid")
    if [[ $now == "$last" ]]; then same=$((same + 1)); else same=0; fi
    (( same >= 6 )) && return 0
    last=$now
    sleep 0.5
  done
  echo "  (still busy after ${limit} s)" >&2
  return 1
}

SOCK_UP=0
for _ in $(seq 1 300); do [[ -S "$XDG_RUNTIME_DIR/halcyra/instance.sock" ]] && SOCK_UP=1 && break; sleep 0.1; done
(( SOCK_UP )) || fail "the program did not start (no instance socket after 30 s)"
WIN=""
for _ in $(seq 1 100); do WIN=$(xdotool search --onlyvisible --pid "$HPID" 2>/dev/null | head -1) && [[ -n $WIN ]] && break; sleep 0.2; done
[[ -n $WIN ]] || fail "no window"
xdotool windowactivate --sync "$WIN" 2>/dev/null || true
wait_idle "$HPID" 60 || true

# Every point below is in the window's own coordinates (xdotool mousemove --window), wherever the window lies.
# The sidebar's rows, from the window's top: the folder, 大图片, 屏幕快照, 视频, 人物, 地点, 精选集, 重复照片, 最近删除, 好,
# 中, 差. A click that misses its row changes nothing in the window, which visit() checks.
SIDEBAR_X=90
ROWS=(78 189 218 248 278 307 338 368 398 468 498 527)
PEOPLE_ROW=278
shot=0
grab() { import -window "$WIN" "$1" 2>/dev/null || fail "cannot capture the window"; }
visit() {
  grab "$WORK/before.png"
  xdotool mousemove --window "$WIN" "$SIDEBAR_X" "$1" click 1
  sleep "${2:-2}"
  grab "$WORK/after.png"
  # compare exits 1 when the pictures differ, 2 on trouble; AE is the number of pixels that differ.
  local changed
  changed=$(compare -metric AE "$WORK/before.png" "$WORK/after.png" null: 2>&1 >/dev/null || true)
  [[ $changed =~ ^[0-9.e+]+$ ]] || fail "cannot compare the window's pictures ($changed)"
  [[ $changed != 0 ]] || fail "the click on the sidebar row at y=$1 changed nothing (the row is not there)"
  if [[ -n ${SCREENSHOT_DIR:-} ]]; then
    mkdir -p "$SCREENSHOT_DIR"
    cp "$WORK/after.png" "$SCREENSHOT_DIR/page_$(printf %02d $shot).png"
    shot=$((shot + 1))
  fi
}

# The people page's "开始检索人物" starts the face service's analysis of the library. The button is found where the
# page laid it out: the largest patch of its background's hue (#0076FF's, 212 degrees, strongly saturated) right of
# the sidebar's rows in a picture of the window; it is clicked at its centre. The hue, not the exact colour: a style
# that draws the button's own frame (Fusion, Qt's default under Xvfb) paints it as a gradient of lighter blues with a
# darker outline, all of that hue.
visit "$PEOPLE_ROW"
grab "$WORK/people.png"
BUTTON=$(convert "$WORK/people.png" -fx 'abs(hue - 0.589) < 0.04 && saturation > 0.5 ? 1 : 0' \
           -define connected-components:verbose=true -connected-components 8 null: |
         awk -v left="$SIDEBAR_X" '$NF == "srgb(255,255,255)" {
             split($2, g, /[x+]/); if (g[3] > left && g[1] >= 80 && g[2] >= 20 && $4 > best) {
               best = $4; found = int(g[3] + g[1] / 2) " " int(g[4] + g[2] / 2) } }
           END { if (found != "") print found }')
[[ -n $BUTTON ]] || fail "the people page shows no 开始检索人物 button (no patch of #0076FF's hue of a button's size)"
read -r BX BY <<<"$BUTTON"
xdotool mousemove --window "$WIN" "$BX" "$BY" click 1
MPID=""
for _ in $(seq 1 150); do MPID=$(child mosswick) && [[ -n $MPID ]] && break; sleep 0.2; done
[[ -n $MPID ]] || fail "the face service did not start after the click on 开始检索人物 at ($BX, $BY)"
wait_idle "$MPID" 300 || fail "the face service was still analysing after 300 s"
wait_idle "$HPID" 60 || true

report() {
  local label=$1 total_rss=0 total_pss=0 pid name rss pss hwm
  # Every process first: a total without one of them is no figure.
  for name in halcyra mosswick ssdb-server; do
    if [[ $name == halcyra ]]; then pid=$HPID; else pid=$(child "$name"); fi
    [[ -n $pid && -r /proc/$pid/smaps_rollup ]] || fail "$name is not running at the report '$label'"
  done
  echo "$label"
  for name in halcyra mosswick ssdb-server; do
    if [[ $name == halcyra ]]; then pid=$HPID; else pid=$(child "$name"); fi
    rss=$(awk '/^Rss:/ {print int($2 / 1024)}' "/proc/$pid/smaps_rollup")
    pss=$(awk '/^Pss:/ {print int($2 / 1024)}' "/proc/$pid/smaps_rollup")
    hwm=$(awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status")
    printf '  %-12s rss %4d MB  pss %4d MB  peak rss %4d MB  threads %3d\n' "$name" "$rss" "$pss" "$hwm" \
      "$(awk '/^Threads/ {print $2}' "/proc/$pid/status")"
    if [[ $name == mosswick ]]; then
      awk '/^[0-9a-f]+-[0-9a-f]+ / {named = ($6 != ""); heap = ($6 == "[heap]")} /^Rss:/ {if (!named) a += $2; if (heap) h += $2}
           END {printf "  %-12s unnamed %d MB  heap %d MB\n", "", a / 1024, h / 1024}' "/proc/$pid/smaps"
    fi
    [[ -n ${SMAPS_DIR:-} ]] && mkdir -p "$SMAPS_DIR" && cp "/proc/$pid/smaps" "$SMAPS_DIR/${name}_${label%%:*}.smaps"
    total_rss=$((total_rss + rss))
    total_pss=$((total_pss + pss))
    if [[ $name == halcyra ]]; then HALCYRA_PEAK=$hwm; fi
  done
  printf '  %-12s rss %4d MB  pss %4d MB\n' "all" "$total_rss" "$total_pss"
  ALL_RSS=$total_rss
}
report "after the analysis:"

# Every page of the sidebar, top to bottom, ROUNDS times.
for r in $(seq 1 "$ROUNDS"); do
  for y in "${ROWS[@]}"; do visit "$y" 3; done
done
wait_idle "$HPID" 60 || true
wait_idle "$MPID" 120 || true
report "after browsing every page ($ROUNDS rounds):"
# The goal's figures as counters, each with its ratio to the goal (at most 1 meets it).
awk -v all="$ALL_RSS" -v peak="$HALCYRA_PEAK" 'BEGIN {
  printf "all_rss_MB=%d x_goal_200MB=%.2f halcyra_peak_MB=%d x_goal_250MB=%.2f\n", all, all / 200, peak, peak / 250 }'
