# cmake -DSOURCE= -DGLYPHS= -DDEST= -DSTAMP= -P InstallImages.cmake
# Copies our own images (SOURCE/*.svg, *.png), the glyph table and the list of names into DEST, and each glyph the table names from the
# unpacked icon package (GLYPHS/package/icons/<style>/<icon>.svg) into DEST/glyphs/<style>/, with the package's
# licence; a glyph own/<name> comes from SOURCE/own/<name>.svg. hashes.txt lists every picture file copied with its
# SHA-256. A glyph the table names that the package lacks stops the build: the table has a typo.
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}/glyphs")
file(GLOB _own "${SOURCE}/*.svg" "${SOURCE}/*.png")
file(COPY ${_own} "${SOURCE}/glyphs.txt" "${SOURCE}/names.txt" DESTINATION "${DEST}")
if(EXISTS "${GLYPHS}/package/LICENSE")
  file(COPY "${GLYPHS}/package/LICENSE" DESTINATION "${DEST}/glyphs")
  file(STRINGS "${SOURCE}/glyphs.txt" _lines REGEX "^[^#]")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "[ \t]+" ";" _f "${_line}")
    list(LENGTH _f _n)
    if(_n LESS 4)
      message(FATAL_ERROR "glyphs.txt: a line needs a name, a glyph and two colours: ${_line}")
    endif()
    list(GET _f 1 _glyph)
    if(_glyph MATCHES "^own/")
      # Our own glyphs, drawn in the package's style, for pictures it has none of.
      set(_svg "${SOURCE}/${_glyph}.svg")
    else()
      set(_svg "${GLYPHS}/package/icons/${_glyph}.svg")
    endif()
    if(NOT EXISTS "${_svg}")
      message(FATAL_ERROR "glyphs.txt names ${_glyph}, which neither the icon package nor images/own has")
    endif()
    get_filename_component(_style "${_glyph}" DIRECTORY)
    file(COPY "${_svg}" DESTINATION "${DEST}/glyphs/${_style}")
  endforeach()
endif()
# The manifest: every picture file with the SHA-256 of its bytes (the program learns from it which files exist, and
# names its cached drawings by these digests).
file(GLOB_RECURSE _pictures RELATIVE "${DEST}" "${DEST}/*.svg" "${DEST}/*.png")
list(SORT _pictures)
set(_manifest "# Each picture file under this folder and the SHA-256 of its bytes.\n")
foreach(_picture IN LISTS _pictures)
  file(SHA256 "${DEST}/${_picture}" _digest)
  string(APPEND _manifest "${_picture} ${_digest}\n")
endforeach()
file(WRITE "${DEST}/hashes.txt" "${_manifest}")
file(TOUCH "${STAMP}")
