# Debian package of the installed files: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME morvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The morvek developers")
set(MORVEK_MAINTAINER "morvek developers <morvek-dev@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${MORVEK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LZW file compressor with MS-DOS name conventions")
# Debian wants the long description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "morvek compresses files with adaptive LZW coding (codes of 9 to 12 bits,\n"
  "the dictionary reset when the ratio stops improving) and expands them\n"
  "again, on named files in place or as a filter. It keeps MS-DOS\n"
  "conventions: short file names with a saved extension character, and\n"
  "optional CR LF line-end conversion. The names unmorvek and zmorvek expand.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Depends comes from the libraries the binary links, when the Debian tool for it is present.
find_program(MORVEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORVEK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

# The program alone: the library's files (component `library`) are for a package of their own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

include(CPack)
