# The codec as a library for other programs: libmorvek.a and libmorvek.so (with a soname) holding
# the C interface include/morvek.h, a pkg-config file and a CMake package configuration. Built
# from the same sources as the program's codec, position-independent, with only the morvek_*
# names exported. The calls on threads (morvek_decode_all, morvek_encode_all) need the C++
# runtime's threads; they sit in objects of their own, so that a program linking libmorvek.a for
# the other calls takes none of them and needs nothing but the C library. Installed as two components, as Debian splits a
# library: `library` (the shared object under its soname, package libmorvek1) and `development`
# (header, static library, the link name, pkg-config and CMake files, package libmorvek-dev).
enable_language(C)

add_library(morvek_library_objects OBJECT ${codec_sources} ${c_api_sources})
set_target_properties(morvek_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(morvek_library_objects PRIVATE -fno-exceptions -fno-rtti)
target_include_directories(morvek_library_objects PRIVATE ${codec_include_root} ${CMAKE_CURRENT_SOURCE_DIR}/include)
# The threaded engines and the calls over them, with the platform layer's core count and signal
# mask. With exceptions: a thread the system refuses is the runtime's exception, caught so that
# the call goes on with one thread.
add_library(morvek_library_thread_objects OBJECT ${parallel_sources} library/c_api_threads.cpp
  platform/cores.cpp platform/thread_signals.cpp)
set_target_properties(morvek_library_thread_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(morvek_library_thread_objects PRIVATE -fno-rtti)
target_include_directories(morvek_library_thread_objects PRIVATE ${codec_include_root}
  ${platform_include_root} ${CMAKE_CURRENT_SOURCE_DIR}/include)
set(morvek_library_all_objects $<TARGET_OBJECTS:morvek_library_objects>
  $<TARGET_OBJECTS:morvek_library_thread_objects>)

set(morvek_library_version 1.0.0)
set(morvek_library_soversion 1)
add_library(morvek_static STATIC ${morvek_library_all_objects})
add_library(morvek_shared SHARED ${morvek_library_all_objects})
set_target_properties(morvek_static PROPERTIES OUTPUT_NAME morvek EXPORT_NAME morvek_static)
# The shared object depends on the C++ runtime's shared library, as every program with threads
# of the runtime does: one copy of it in a process that has C++ code of its own as well.
set_target_properties(morvek_shared PROPERTIES OUTPUT_NAME morvek EXPORT_NAME morvek LINKER_LANGUAGE CXX
  VERSION ${morvek_library_version} SOVERSION ${morvek_library_soversion})
target_link_libraries(morvek_shared PRIVATE Threads::Threads)
# Only the morvek_* calls are exported: the runtime's templates (the workers' thread records) are
# instantiated here with default visibility, but are no part of the interface.
target_link_options(morvek_shared PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/libmorvek.map)
set_property(TARGET morvek_shared APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/libmorvek.map)
# A program linking the static library: the runtime only if it calls the threaded calls (the
# linker drops it otherwise), and the threads.
target_link_libraries(morvek_static INTERFACE -Wl,--push-state,--as-needed stdc++ -Wl,--pop-state
  Threads::Threads)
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
