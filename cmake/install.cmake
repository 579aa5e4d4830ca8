# Install rules: the program, the two names that select expansion, and the manual pages.
# The names are relative symbolic links made in the build folder, so they stay valid under any
# prefix, DESTDIR or package root; install(PROGRAMS/FILES) copies a link as a link.
include(GNUInstallDirs)

# A copy of the page beside the links, so that they resolve in the build folder too (a dangling
# link would look missing to the build and be made again on every run).
configure_file(docs/morvek.1 ${CMAKE_CURRENT_BINARY_DIR}/man/morvek.1 COPYONLY)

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
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1
    COMMAND ${CMAKE_COMMAND} -E create_symlink morvek.1 man/${name}.1
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Linking the manual page ${name}.1 to morvek.1"
    VERBATIM)
  list(APPEND morvek_links ${CMAKE_CURRENT_BINARY_DIR}/${name})
  list(APPEND morvek_man_links ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1)
endforeach()
add_custom_target(morvek_links ALL DEPENDS ${morvek_links} ${morvek_man_links})
add_dependencies(morvek_links morvek)

install(TARGETS morvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${morvek_links} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/morvek.1 ${morvek_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
