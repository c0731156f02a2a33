#!/bin/bash
# The program starts without the heavy libraries it only needs on demand: FFmpeg with its codecs (loaded on the first
# movie read, story sound or story export) and its filters (when slide-show music first changes speed), the sound
# libraries (PulseAudio's and ALSA's, when a story first plays), OpenCV (in the image-similarity module, on the first
# comparison), the web engine (in the web module, when a map or a login window first opens), libgphoto2 with its camera
# drivers (in the camera module, on the first look for cameras, after the first paint), libcurl (on the first upload or
# new-version check), libheif and libavif with their codecs (on the first HEIF, HEIC or AVIF read), libtiff with its
# codecs and LibRaw (on the first TIFF or camera RAW read), Qt's OpenGL libraries (in the OpenGL view module, when the
# first story or slide-show view is made), lcms2 (on the first embedded colour profile applied), giflib (on the first
# GIF read), libwebp and libwebpdemux (on the first WebP read), minizip (on the first zip archive read or written), the
# OpenGL driver (Mesa, on the first OpenGL view: slide show, story), Qt's image-format plugins (Qt loads all of them for
# the first image file it reads: the window icon is set after the first paint), Cairo (on the first story picture
# drawn), Qt's print support (in the print module, on the first print), SQLite (on the first database opened: albums,
# labels, search), libudev (when the hot-plug monitor starts, after the first paint), libqrencode (on the first QR code
# drawn), the scene-label library libBrelanSDK with oneDNN and the OpenCL loader (in the label module, when the
# background labelling first makes a labeller), Qt's SVG library (in the SVG module, on the first SVG picture drawn) and
# Exiv2 (in the Exiv2 module, on the first metadata read, EXIF look-up or embedded preview), RocksDB with Snappy, bzip2
# and gflags (in the key-value store's module, when the store first opens: after the first paint). The logger's spdlog and fmt
# are compiled into the program; cpp-httplib with OpenSSL's TLS library and Brotli's encoder is in the map server module
# (when a map page's server first starts); GIO with GObject, libmount and libblkid is opened on first use (default
# applications, unmounting) and the mount table's watcher starts after the first paint.
#
# Checked twice: what the loader maps for the program and every library it names (ldd), and what the running
# program has mapped at its first paint, on a private X server as a user starts it (the program stops itself at that
# paint, HALCYRA_FIRST_PAINT_STOP, so nothing started afterwards counts). Also that the modules are there to load.
set -u
BIN="$1"
LIBDIR="$(dirname "$BIN")/../lib/halcyra"
T=$(mktemp -d)
P=""
XVFB=""
cleanup() {
  [ -n "$P" ] && { kill -KILL "$P" 2>/dev/null; wait "$P" 2>/dev/null; }
  [ -n "$XVFB" ] && { kill -TERM "$XVFB" 2>/dev/null; wait "$XVFB" 2>/dev/null; }
  rm -rf "$T"
}
trap cleanup EXIT

# Name patterns (extended regular expressions on a library's file name) of what must not be there at start.
HEAVY=(
  'libav(format|codec|util|filter)' 'libsw(scale|resample)' 'libx26[45]' 'libde265' 'libdav1d' 'libaom' 'librav1e'
  'libSvtAv1' 'libpulse' 'libasound' 'libopencv_' 'libQt6WebEngine' 'libcurl' 'libheif' 'libavif' 'libgphoto2'
  'libLLVM' 'libgallium' '_dri\.so' 'libGLX_mesa' 'libEGL_mesa' 'libglapi'
  'libq(gif|ico|icns|jpeg|mng|svg|tga|tiff|wbmp|webp)\.so' 'libcairo' 'libtiff\.' 'libraw' 'libQt6PrintSupport' 'libsqlite3' 'libudev' 'libqrencode'
  'libspdlog' 'libfmt\.' 'libcpp-httplib' 'libssl\.' 'libbrotlienc' 'libgio-2' 'libgobject-2' 'libmount\.' 'libblkid'
  'libBrelanSDK' 'libdnnl' 'libOpenCL' 'libQt6Svg' 'libexiv2' 'liblcms2' 'libminizip' 'libgif\.' 'libQt6OpenGL'
  'libwebp' 'librocksdb' 'libsnappy' 'libbz2' 'libgflags'
)
status=0
check() {  # check WHAT LIST: fails for every heavy library named in LIST
  local what="$1" list="$2" pattern found
  for pattern in "${HEAVY[@]}"; do
    found=$(grep -E "(^|/)[^/ ]*${pattern}[^/ ]*( |$)" <<<"$list" | sort -u)
    if [ -n "$found" ]; then
      echo "FAIL: $what: $pattern"
      echo "$found"
      status=1
    fi
  done
}

listed=$(ldd "$BIN" | awk '{print $1, $3}') || { echo "FAIL: ldd $BIN"; exit 1; }
check "the loader maps at start" "$listed"

for module in libkysift.so libhalcyra-webmap.so libhalcyra-capture.so libhalcyra-print.so libhalcyra-mapserver.so \
    libhalcyra-labels.so libhalcyra-svg.so libhalcyra-exiv2.so libhalcyra-glview.so libhalcyra-rocksdb.so; do
  [ -f "$LIBDIR/$module" ] || { echo "FAIL: no module $LIBDIR/$module"; status=1; }
done

export HOME="$T" XDG_CONFIG_HOME="$T/.config" XDG_DATA_HOME="$T/.local/share" XDG_CACHE_HOME="$T/.cache"
export XDG_RUNTIME_DIR="$T/run" QT_QPA_PLATFORM=xcb
# As on a desktop without a Qt theme of its own: a desktop's GTK theme plugin would bring GIO in by itself.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$T/Pictures"
command -v Xvfb >/dev/null || { echo "FAIL: no Xvfb"; exit 1; }
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$T/display" >"$T/xvfb.log" 2>&1 &
XVFB=$!
for _ in $(seq 1 300); do [ -s "$T/display" ] && break; sleep 0.1; done
[ -s "$T/display" ] || { echo "FAIL: Xvfb did not start"; cat "$T/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$T/display")"

mkfifo "$T/paint"
start_to_first_paint() {  # starts the program, waits until it has stopped itself at its first paint; sets P
  HALCYRA_FIRST_PAINT_FD=3 HALCYRA_FIRST_PAINT_STOP=1 "$BIN" 3>"$T/paint" >"$T/halcyra.log" 2>&1 &
  P=$!
  local line="" stopped=""
  read -r -t 240 line <"$T/paint"
  if [ "$line" != "first-paint" ]; then
    echo "FAIL: no first paint within 240 s"
    tail -n 40 "$T/halcyra.log"
    exit 1
  fi
  for _ in $(seq 1 300); do
    [ "$(awk '{print $3}' "/proc/$P/stat" 2>/dev/null)" = "T" ] && { stopped=1; break; }
    sleep 0.01
  done
  [ -n "$stopped" ] || { echo "FAIL: the program did not stop at its first paint"; exit 1; }
}
# The first start in a home draws the window's SVG pictures and keeps them on disk (opening the SVG module to draw
# them); the start checked is the next one, as every later start of the user's.
start_to_first_paint
kill -KILL "$P"
wait "$P" 2>/dev/null
P=""
start_to_first_paint
mapped=$(awk 'NF >= 6 {print $6}' "/proc/$P/maps")
[ -n "$mapped" ] || { echo "FAIL: cannot read the program's mappings"; exit 1; }
check "the running program has mapped at its first paint" "$mapped"

kill -TERM "$P"
kill -CONT "$P"
for _ in $(seq 1 900); do kill -0 "$P" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$P" 2>/dev/null; then
  echo "FAIL: the program did not end within 90 s of SIGTERM"
  status=1
fi
wait "$P" 2>/dev/null
P=""
exit $status
