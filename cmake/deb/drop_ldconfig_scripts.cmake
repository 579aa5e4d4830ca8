# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack gives a package that
# holds a shared library a postinst and a postrm that call ldconfig; Debian wants the ldconfig
# trigger alone (libmorvek1 has it in its triggers file), so the library package is packed again
# without the two scripts, its files owned by root as before.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/libmorvek1_[^/]*\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${package} failed")
  endif()
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${package}
                  RESULT_VARIABLE status OUTPUT_QUIET)
  file(REMOVE_RECURSE ${tree})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${package} failed")
  endif()
endforeach()
