# Run by CPack after it made the package. CPack refreshes the loader's cache for the shared library with ldconfig
# calls in postinst and postrm; dpkg's ldconfig trigger does that once per transaction and leaves the package with
# no maintainer script. The package is unpacked, given the trigger instead, and packed again with the compression
# chosen (HALCYRA_DEB_COMPRESSION: xz, gzip or none).
if(NOT HALCYRA_DEB_COMPRESSION)
  set(HALCYRA_DEB_COMPRESSION xz)
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  execute_process(COMMAND dpkg-deb --root-owner-group -Z${HALCYRA_DEB_COMPRESSION} -b "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
