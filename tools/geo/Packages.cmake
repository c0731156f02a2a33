# halcyra_unpack_packages(LOCK <packages.lock> DEST <folder> STAMPS <var> MISSING <var>)
# For each package of the lock file ("name version tarball sha512 pairs", # for comments) found in the model cache
# (where scripts/setup.sh fetched it): a build step that checks the tarball against its sha512 and copies the listed
# members into DEST (Unpack.cmake). Appends the steps' stamps to STAMPS and the names of packages not in the cache
# to MISSING.
set(HALCYRA_UNPACK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Unpack.cmake)

function(halcyra_unpack_packages)
  cmake_parse_arguments(P "" "LOCK;DEST;STAMPS;MISSING" "" ${ARGN})
  set(stamps ${${P_STAMPS}})
  set(missing ${${P_MISSING}})
  file(STRINGS ${P_LOCK} lock REGEX "^[^#]")
  foreach(line IN LISTS lock)
    string(REPLACE " " ";" f "${line}")
    list(GET f 0 name)
    list(GET f 2 tarball)
    list(GET f 3 sha)
    list(GET f 4 pairs)
    set(tgz "${HALCYRA_MODEL_CACHE}/${tarball}")
    if(NOT EXISTS "${tgz}")
      list(APPEND missing ${name})
      continue()
    endif()
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DTARBALL=${tgz} -DSHA512=${sha} -DDEST=${P_DEST} -DPAIRS=${pairs} -DSTAMP=${stamp}
              -P ${HALCYRA_UNPACK_SCRIPT}
      DEPENDS ${tgz} ${HALCYRA_UNPACK_SCRIPT}
      COMMENT "Checking and unpacking ${name}"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  set(${P_STAMPS} ${stamps} PARENT_SCOPE)
  set(${P_MISSING} ${missing} PARENT_SCOPE)
endfunction()
