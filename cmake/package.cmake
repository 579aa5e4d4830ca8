# Debian packages of the installed files, split as Debian splits a program with a library:
# `cpack -G DEB` in the build folder makes morvek (the program), libmorvek1 (the shared library
# under its soname) and libmorvek-dev (what building against it needs).
set(CPACK_PACKAGE_NAME morvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The morvek developers")
set(CPACK_PACKAGE_CONTACT "${MORVEK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SOURCE morvek)
# Depends comes from the libraries each binary links, when the Debian tool for it is present.
find_program(MORVEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORVEK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6")
  # The calls on threads need the C++ runtime.
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

# Debian wants the long descriptions in lines of at most 80 characters.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME morvek)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "LZW file compressor with MS-DOS name conventions\n"
  "morvek compresses files with adaptive LZW coding (codes of 9 to 16 bits,\n"
  "the dictionary reset when the ratio stops improving) and expands them\n"
  "again, on named files in place or as a filter. It keeps MS-DOS\n"
  "conventions: short file names with a saved extension character, and\n"
  "optional CR LF line-end conversion. The names unmorvek and zmorvek expand.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libmorvek1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file, so that programs built against the library depend on this version or a later one
# (only this package holds a shared object), and the ldconfig trigger in place of the maintainer
# scripts CPack would give it (removed after packing).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/libmorvek1/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/drop_ldconfig_scripts.cmake)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "LZW stream library of morvek\n"
  "libmorvek reads and writes morvek's compressed streams (adaptive LZW with\n"
  "codes of 9 to 16 bits, beginning 0x1F 0x9D) from C: streaming calls on\n"
  "contexts the caller owns, one-shot calls for whole buffers, and calls that\n"
  "expand or compress a whole stream on every core.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmorvek-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# A static link of the calls on threads takes the C++ runtime (pkg-config --static says so): the
# development files of the compiler's that built it, or any.
string(REGEX MATCH "^[0-9]+" morvek_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libmorvek1 (= ${PROJECT_VERSION}), libstdc++-${morvek_gcc_major}-dev | libstdc++-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "LZW stream library of morvek (development files)\n"
  "libmorvek reads and writes morvek's compressed streams from C. This\n"
  "package holds the header morvek.h, the static library, and the files\n"
  "for pkg-config (morvek) and CMake (find_package(morvek)).")
foreach(component PROGRAM LIBRARY DEVELOPMENT)
  string(REPLACE ";" "" CPACK_COMPONENT_${component}_DESCRIPTION
         "${CPACK_COMPONENT_${component}_DESCRIPTION}")
endforeach()

include(CPack)
