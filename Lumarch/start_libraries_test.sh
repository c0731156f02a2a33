#!/bin/bash
# The program starts without the heavy libraries it only needs on demand: FFmpeg with its encoders (loaded on the first
# movie read, story sound or story export) and its filters (loaded when slide-show music first changes speed), the sound libraries (PulseAudio's and ALSA's, loaded when a story first plays),
# OpenCV (in the image-similarity module, loaded on the first comparison), the web engine (in the web module, loaded
# when a map or a login window first opens), libcurl (loaded on the first upload or
# new-version check) and libheif with its codec libraries (loaded on the first HEIF, HEIC or AVIF read). Checks what the loader maps at start,
# the program's own needs and those of every library it names; and that the similarity module is there to load.
set -u
BIN="$1"
MODULE="$(dirname "$BIN")/../lib/halcyra/libkysift.so"
listed=$(ldd "$BIN") || { echo "FAIL: ldd $BIN"; exit 1; }
status=0
for lib in libavformat libavcodec libavutil libswscale libswresample libavfilter libopencv_ libcurl libheif libx264 libx265 libde265 libdav1d \
    libaom libpulse libasound libQt6WebEngineCore; do
  if grep -q "^[[:space:]]*$lib" <<<"$listed"; then
    echo "FAIL: $BIN loads $lib at start:"
    grep "^[[:space:]]*$lib" <<<"$listed"
    status=1
  fi
done
[ -f "$MODULE" ] || { echo "FAIL: no image-similarity module at $MODULE"; status=1; }
WEBMODULE="$(dirname "$BIN")/../lib/halcyra/libhalcyra-webmap.so"
[ -f "$WEBMODULE" ] || { echo "FAIL: no web module at $WEBMODULE"; status=1; }
exit $status
