# The Debian package, made from the install rules (`cpack --config build/CPackConfig.cmake`, see README): the
# program in /usr/bin, libBrelanSDK in /usr/lib/<multiarch>, the private modules in /usr/lib/halcyra, the face
# service and the store in /usr/libexec/halcyra, the resources in /usr/share/halcyra. The program finds all of them
# relative to its own executable, so the package writes no file outside its own folders at install.
set(_doc share/doc/halcyra)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/copyright DESTINATION ${_doc})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/lintian-overrides DESTINATION share/lintian/overrides RENAME halcyra)
# The change log and the manual page, compressed as Debian installs them.
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(_manpage ${CMAKE_BINARY_DIR}/packaging/halcyra.1.gz)
add_custom_command(OUTPUT ${_changelog} ${_manpage}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/deb/changelog > ${_changelog}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/deb/halcyra.1 > ${_manpage}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/deb/changelog ${CMAKE_SOURCE_DIR}/packaging/deb/halcyra.1
  COMMENT "Compressing the package's change log and manual page")
add_custom_target(package_docs ALL DEPENDS ${_changelog} ${_manpage})
install(FILES ${_changelog} DESTINATION ${_doc})
install(FILES ${_manpage} DESTINATION share/man/man1)

# Libraries and programs the program opens or runs only on first use, which the binaries' own dependencies do not
# name: FFmpeg (movies, story sound and export), libheif (HEIF/AVIF), libtiff and LibRaw (TIFF, camera RAW), lcms2
# (embedded colour profiles), giflib (GIF pictures), libwebp (WebP pictures), minizip (zip archives), SQLite
# (albums, labels, search), libudev (camera hot-plug), libqrencode (QR codes), libcurl (uploads), GIO (default
# applications, unmounting) and libmount (the mount table's watcher), the sound libraries,
# Cairo (story pictures), the image-format and SVG plugins Qt loads by file type, the CJK fonts the Chinese texts need,
# xdg-utils (sharing by e-mail, default applications). The FFmpeg packages carry their library's major version in their name.
pkg_check_modules(_pkg_ffmpeg QUIET libavutil libavcodec libavformat libswscale libswresample libavfilter)
set(_first_use)
foreach(_lib avutil avcodec avformat swscale swresample avfilter)
  if(_pkg_ffmpeg_lib${_lib}_VERSION MATCHES "^([0-9]+)")
    list(APPEND _first_use lib${_lib}${CMAKE_MATCH_1})
  endif()
endforeach()
list(APPEND _first_use libheif1 libtiff6 libraw20 liblcms2-2 libgif7 libwebp7 libwebpdemux2 libminizip1 libsqlite3-0 libudev1 libqrencode4 libcurl4 libglib2.0-0 libmount1
     libpulse0 libasound2
     libcairo2 qt6-image-formats-plugins libqt6svg6 fonts-noto-cjk xdg-utils)
list(JOIN _first_use ", " _first_use)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halcyra)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo viewer and organiser")
set(CPACK_PACKAGE_DESCRIPTION "Halcyra browses, views and organises the photos and videos in your folders:
albums, people found by their faces, places, scene labels, stories and slide
shows, with a local face service and store.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvane <packages@orvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libBrelanSDK's shlibs file and the loader's trigger come with the package.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_first_use}")
# The system volume is read and set through pactl or amixer when there is one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio-utils | alsa-utils")
# CPack's own package is packed again by PackageTrigger.cmake (with HALCYRA_DEB_COMPRESSION), so it packs quickly.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(HALCYRA_DEB_COMPRESSION xz)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageTrigger.cmake)
include(CPack)

# The package's files and control data, from the tree the test runs in (no install into the machine).
add_test(NAME package_contents_test
         COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/deb/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(package_contents_test PROPERTIES TIMEOUT 600)
