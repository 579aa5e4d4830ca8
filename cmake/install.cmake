# Install rules: the program, the two names that select expansion, the manual pages compressed
# as Debian wants them (gzip -9n: no name or time inside, so the bytes depend on the page alone),
# and the copyright and change log under the documentation folder.
# The names are relative symbolic links made in the build folder, so they stay valid under any
# prefix, DESTDIR or package root; install(PROGRAMS/FILES) copies a link as a link.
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

install(TARGETS morvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${morvek_links} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${morvek_man_page} ${morvek_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES cmake/deb/copyright ${morvek_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
