# What `cmake --install` puts under the prefix, and `cpack -G DEB` under /usr:
#
#   bin/hashrun                         the program
#   bin/hashrun-check                   the list checker
#   lib/hashrun/X*.DLL                  the shipped method modules (hashrun_add_module)
#   share/man/man1/hashrun.1            the manual pages
#   share/man/man1/hashrun-check.1
#   share/doc/hashrun/                  the module author's guide, the CRC-32 example
#   include/hashrun/digest_module.hpp   the module frame
#   lib/cmake/hashrun/                  the CMake package for find_package(hashrun)
#
# The folders are fixed rather than taken from GNUInstallDirs, which under /usr
# would move libraries to a multiarch lib/<triplet>: the program finds its
# modules at ../lib/hashrun from its own bin/, and the CMake package's paths
# follow from the same layout.
include(CMakePackageConfigHelpers)

set(HASHRUN_PACKAGE_SUBDIR "lib/cmake/hashrun")
set(HASHRUN_PROGRAM_FILE "bin/hashrun")

install(FILES docs/hashrun.1 docs/hashrun-check.1 DESTINATION share/man/man1)
install(FILES docs/writing-a-module.md DESTINATION share/doc/hashrun)
install(FILES examples/crc32/CMakeLists.txt examples/crc32/crc32.hpp examples/crc32/crc32.cpp
              examples/crc32/module.cpp
        DESTINATION share/doc/hashrun/examples/crc32)

# The module SDK: the frame header, and a CMake package whose function is the
# one hashrun's own modules are built with, found beside its export list.
install(TARGETS hashrun_frame EXPORT hashrun_targets FILE_SET HEADERS DESTINATION include)
install(EXPORT hashrun_targets NAMESPACE hashrun:: FILE hashrunTargets.cmake
        DESTINATION "${HASHRUN_PACKAGE_SUBDIR}")
configure_package_config_file(cmake/hashrunConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/hashrunConfig.cmake"
  INSTALL_DESTINATION "${HASHRUN_PACKAGE_SUBDIR}"
  PATH_VARS HASHRUN_MODULE_SUBDIR HASHRUN_PROGRAM_FILE)
# A module is loaded into the program, so the version file also checks that
# the author's build targets the same pointer size.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/hashrunConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/hashrunConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/hashrunConfigVersion.cmake"
  modules/frame/hashrun_module.cmake
  modules/frame/exports.map
  DESTINATION "${HASHRUN_PACKAGE_SUBDIR}")

# The Debian package: `cpack -G DEB` in the build folder. It holds what the
# install above holds, under /usr (CPack's default prefix for DEB).
set(CPACK_PACKAGE_NAME hashrun)
set(CPACK_PACKAGE_VENDOR hashrun)
if(NOT DEFINED CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "hashrun maintainers")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "hashrun prints the message digest of a file, or of standard input, as\n"
  "hexadecimal text followed by the file name, in the line format that\n"
  "md5sum -c and sha1sum -c read. Each digest method is a module loaded at\n"
  "run time by name; further methods are added by installing further\n"
  "modules, built with the included module SDK.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(HASHRUN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(HASHRUN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
