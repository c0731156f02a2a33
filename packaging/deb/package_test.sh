#!/bin/bash
# Builds the Debian package from the build tree given (as the README's command does) into a temporary folder and
# checks it without installing it: every file lies in the package's own folders, the program, the library with its
# soname link, the modules, the helpers, the resources and the desktop files are where the program and the desktop
# look for them, nothing runs at install, and the dependencies come from the binaries plus those opened on first use.
set -u
BUILD="$1"
VERSION="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Quick compression: the test reads the package back at once.
if ! cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" -D HALCYRA_DEB_COMPRESSION=gzip \
    >"$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
DEB=$(ls "$WORK"/out/halcyra_"$VERSION"_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || { ls -R "$WORK/out"; echo "FAIL: no halcyra_${VERSION}_<arch>.deb"; exit 1; }
ARCH=$(dpkg --print-architecture)
[ "$(basename "$DEB")" = "halcyra_${VERSION}_${ARCH}.deb" ] || fail "package named $(basename "$DEB")"
MA=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)

# Files: only the package's own folders (and the shared places desktops read), never /etc, /usr/local or a path of
# the build machine.
dpkg-deb -c "$DEB" | awk '{ p = $6; for (i = 7; i <= NF; i++) p = p " " $i; print substr($1, 1, 1) " " p }' >"$WORK/files"
while read -r kind path; do
  case "$path" in
    ./ | ./usr/ | ./usr/bin/ | ./usr/lib/ | ./usr/lib/"$MA"/ | ./usr/libexec/ | ./usr/share/ | ./usr/share/doc/ | \
    ./usr/share/applications/ | ./usr/share/metainfo/ | ./usr/share/icons/ | ./usr/share/lintian/ | \
    ./usr/share/lintian/overrides/ | ./usr/share/man/ | ./usr/share/man/man1/) ;;
    ./usr/bin/halcyra | ./usr/lib/"$MA"/libBrelanSDK.so.1.0.0 | "./usr/lib/$MA/libBrelanSDK.so.1 -> libBrelanSDK.so.1.0.0") ;;
    ./usr/lib/halcyra/* | ./usr/libexec/halcyra/* | ./usr/share/halcyra/* | ./usr/share/doc/halcyra/*) ;;
    ./usr/share/applications/com.orvane.halcyra.desktop | ./usr/share/metainfo/com.orvane.halcyra.metainfo.xml) ;;
    ./usr/share/icons/hicolor/*) ;;
    ./usr/share/lintian/overrides/halcyra | ./usr/share/man/man1/halcyra.1.gz) ;;
    *) fail "file outside the package's folders: $kind $path" ;;
  esac
done <"$WORK/files"
for f in ./usr/bin/halcyra ./usr/lib/"$MA"/libBrelanSDK.so.1.0.0 ./usr/lib/halcyra/libkysift.so \
    ./usr/lib/halcyra/libhalcyra-webmap.so ./usr/lib/halcyra/libhalcyra-capture.so ./usr/lib/halcyra/libhalcyra-print.so \
    ./usr/lib/halcyra/libhalcyra-mapserver.so ./usr/lib/halcyra/libhalcyra-labels.so \
    ./usr/lib/halcyra/libhalcyra-svg.so \
    ./usr/lib/halcyra/libhalcyra-exiv2.so ./usr/lib/halcyra/libhalcyra-glview.so ./usr/lib/halcyra/libhalcyra-rocksdb.so \
    ./usr/libexec/halcyra/mosswick ./usr/libexec/halcyra/ssdb-server \
    ./usr/share/halcyra/services.conf ./usr/share/halcyra/SlideShowEffect.plist ./usr/share/halcyra/background.mp3 \
    ./usr/share/applications/com.orvane.halcyra.desktop ./usr/share/metainfo/com.orvane.halcyra.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/com.orvane.halcyra.svg \
    ./usr/share/icons/hicolor/256x256/apps/com.orvane.halcyra.png \
    ./usr/share/doc/halcyra/copyright ./usr/share/doc/halcyra/changelog.gz; do
  grep -qxF -- "- $f" "$WORK/files" || fail "missing $f"
done
grep -qxF -- "l ./usr/lib/$MA/libBrelanSDK.so.1 -> libBrelanSDK.so.1.0.0" "$WORK/files" || fail "no soname link"
grep -q "^- ./usr/share/halcyra/res/" "$WORK/files" || fail "no story resources"

# The binaries find their libraries relative to themselves only, not in the build tree.
dpkg-deb -x "$DEB" "$WORK/root"
for f in usr/bin/halcyra usr/libexec/halcyra/mosswick usr/libexec/halcyra/ssdb-server; do
  runpath=$(readelf -d "$WORK/root/$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  IFS=: read -ra entries <<<"$runpath"
  for e in "${entries[@]}"; do
    case "$e" in '$ORIGIN'/*) ;; *) fail "$f searches $e" ;; esac
  done
done

# Control data: the package, its version and architecture; nothing runs at install (the loader's cache is refreshed
# by a trigger); the dependencies of the binaries and those opened or run on first use.
dpkg-deb -e "$DEB" "$WORK/control"
for s in preinst postinst prerm postrm config; do
  [ -e "$WORK/control/$s" ] && fail "maintainer script $s"
done
grep -qx "activate-noawait ldconfig" "$WORK/control/triggers" 2>/dev/null || fail "no ldconfig trigger"
grep -q "^libBrelanSDK 1 halcyra" "$WORK/control/shlibs" 2>/dev/null || fail "no shlibs entry for libBrelanSDK"
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = halcyra ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$ARCH" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
depends=" $(field Depends | tr -d '\n' | sed 's/([^)]*)//g; s/,/ /g') "
for d in libc6 libqt6widgets6 libqt6webenginewidgets6 librocksdb7.8 libavcodec libavformat libavfilter libheif1 \
    libtiff6 libraw20 liblcms2-2 libgif7 libwebp7 libwebpdemux2 libminizip1 libsqlite3-0 libudev1 libqrencode4 \
    libqt6printsupport6 libcurl4 libglib2.0-0 libmount1 libpulse0 \
    libasound2 libcairo2 libcpp-httplib0.11 \
    libgphoto2-6 qt6-image-formats-plugins libqt6svg6 fonts-noto-cjk xdg-utils; do
  case "$depends" in
    *" $d "* | *" $d"[0-9]*" "*) ;;
    *) fail "Depends lacks $d: $depends" ;;
  esac
done
case "$depends" in *" halcyra "*) fail "the package depends on itself: $depends" ;; esac
[ $status -eq 0 ] && echo "package $(basename "$DEB"): $(grep -c . "$WORK/files") entries, control data as expected"
exit $status
