# Install rules: the program, the two names that select expansion, the manual pages compressed
# as Debian wants them (gzip -9n: no name or time inside, so the bytes depend on the page alone),
# and the copyright and change log under the documentation folder: the component `program`.
# The names are relative symbolic links made in the build folder, so they stay valid under any
# prefix, DESTDIR or package root; install(PROGRAMS/FILES) copies a link as a link.
# On a Debian system libraries go to the multiarch folder (lib/x86_64-linux-gnu, say), where the
# packages want them and pkg-config finds them for each architecture; GNUInstallDirs does so for
# the prefix /usr alone.
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
find_program(MORVEK_GZIP gzip REQUIRED)

# The compressed page beside the links, so that they resolve in the build folder too (a dangling
# link would look missing to the build and be made again on every run).
set(morvek_man_page ${CMAKE_CURRENT_BINARY_DIR}/man/morvek.1.gz)
add_custom_command(
  OUTPUT ${morvek_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory man
  COMMAND ${MORVEK_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/morvek.1 > man/morvek.1.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/morvek.1
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  COMMENT "Compressing the manual page"
  VERBATIM)
# The maintainer signs the change log and the Debian packages; set before the change log is made,
# so that a first configuration writes it into the trailer line too.
set(MORVEK_MAINTAINER "morvek developers <morvek-dev@example.org>" CACHE STRING
  "Maintainer field of the Debian packages and their change log")
set(morvek_changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
configure_file(cmake/deb/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${morvek_changelog}
  COMMAND ${MORVEK_GZIP} -9n -c doc/changelog > doc/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  COMMENT "Compressing the change log"
  VERBATIM)

set(morvek_link_names unmorvek zmorvek)
set(morvek_links)
set(morvek_man_links)
foreach(name IN LISTS morvek_link_names)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E create_symlink morvek ${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Linking ${name} to morvek"
    VERBATIM)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1.gz
    COMMAND ${CMAKE_COMMAND} -E create_symlink morvek.1.gz man/${name}.1.gz
    DEPENDS ${morvek_man_page}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Linking the manual page ${name}.1 to morvek.1"
    VERBATIM)
  list(APPEND morvek_links ${CMAKE_CURRENT_BINARY_DIR}/${name})
  list(APPEND morvek_man_links ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1.gz)
endforeach()
add_custom_target(morvek_links ALL DEPENDS ${morvek_links} ${morvek_man_page} ${morvek_man_links}
                                           ${morvek_changelog})
add_dependencies(morvek_links morvek)

install(TARGETS morvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(PROGRAMS ${morvek_links} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${morvek_man_page} ${morvek_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
install(FILES cmake/deb/copyright ${morvek_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT program)
