# The codec as a library for other programs: libmorvek.a and libmorvek.so (with a soname) holding
# the C interface include/morvek.h, a pkg-config file and a CMake package configuration. Built
# from the same sources as the program's codec, position-independent, with only the morvek_*
# names exported and no need of the C++ runtime. Installed as two components, as Debian splits a
# library: `library` (the shared object under its soname, package libmorvek1) and `development`
# (header, static library, the link name, pkg-config and CMake files, package libmorvek-dev).
enable_language(C)

add_library(morvek_library_objects OBJECT ${codec_sources} ${c_api_sources})
set_target_properties(morvek_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(morvek_library_objects PRIVATE -fno-exceptions -fno-rtti)
target_include_directories(morvek_library_objects PRIVATE ${codec_include_root} ${CMAKE_CURRENT_SOURCE_DIR}/include)

set(morvek_library_version 1.0.0)
set(morvek_library_soversion 1)
add_library(morvek_static STATIC $<TARGET_OBJECTS:morvek_library_objects>)
add_library(morvek_shared SHARED $<TARGET_OBJECTS:morvek_library_objects>)
set_target_properties(morvek_static PROPERTIES OUTPUT_NAME morvek EXPORT_NAME morvek_static)
# Linked as C: the library calls nothing of the C++ runtime, so it does not depend on it.
set_target_properties(morvek_shared PROPERTIES OUTPUT_NAME morvek EXPORT_NAME morvek LINKER_LANGUAGE C
  VERSION ${morvek_library_version} SOVERSION ${morvek_library_soversion})
foreach(library morvek_static morvek_shared)
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS morvek_static morvek_shared EXPORT morvek_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES include/morvek.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: the prefix is worked out from the file's own place, so that the installed tree can
# be moved (or installed under DESTDIR) and still be found right.
set(morvek_pc_libdir_from_prefix ${CMAKE_INSTALL_LIBDIR})
set(morvek_pc_includedir_from_prefix ${CMAKE_INSTALL_INCLUDEDIR})
file(RELATIVE_PATH morvek_pc_prefix_from_pcdir /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/morvek.pc.in ${CMAKE_CURRENT_BINARY_DIR}/morvek.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/morvek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

include(CMakePackageConfigHelpers)
set(morvek_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/morvek)
install(EXPORT morvek_targets NAMESPACE morvek:: FILE morvekTargets.cmake DESTINATION ${morvek_cmake_dir}
  COMPONENT development)
configure_package_config_file(cmake/morvekConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/morvekConfig.cmake
  INSTALL_DESTINATION ${morvek_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/morvekConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/morvekConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/morvekConfigVersion.cmake
  DESTINATION ${morvek_cmake_dir} COMPONENT development)

# Each library package holds the copyright and the change log under its own name.
foreach(package_component libmorvek1:library libmorvek-dev:development)
  string(REPLACE ":" ";" pair ${package_component})
  list(GET pair 0 package)
  list(GET pair 1 component)
  install(FILES cmake/deb/copyright ${morvek_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
