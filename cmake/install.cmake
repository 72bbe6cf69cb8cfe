# What `cmake --install` puts under the prefix (the Debian packages of
# debian/ put it under /usr):
#
#   bin/hashrun                         the program
#   bin/hashrun-check                   the list checker
#   bin/hashrun-sum                     the list maker
#   lib/hashrun/X*.DLL                  the shipped method modules (hashrun_add_module)
#   share/man/man1/hashrun.1            the manual pages
#   share/man/man1/hashrun-check.1
#   share/man/man1/hashrun-sum.1
#   share/doc/hashrun/                  the module author's guide, the CRC-24 and Adler-32 examples
#   include/hashrun/digest_module.h     the module contract for C and C++
#   include/hashrun/digest_module.hpp   the C++ module frame on it
#   lib/cmake/hashrun/                  the CMake package for find_package(hashrun)
#   share/pkgconfig/hashrun.pc          the pkg-config file
#
# The folders are fixed rather than taken from GNUInstallDirs, which under /usr
# would move libraries to a multiarch lib/<triplet>: the program finds its
# modules at ../lib/hashrun from its own bin/, and the CMake package's paths
# follow from the same layout.
include(CMakePackageConfigHelpers)

set(HASHRUN_PACKAGE_SUBDIR "lib/cmake/hashrun")
set(HASHRUN_PROGRAM_FILE "bin/hashrun${CMAKE_EXECUTABLE_SUFFIX}")

install(FILES docs/hashrun.1 docs/hashrun-check.1 docs/hashrun-sum.1 docs/hashrun-module-check.1
        DESTINATION share/man/man1)
install(FILES docs/writing-a-module.md DESTINATION share/doc/hashrun)
install(FILES examples/crc24/CMakeLists.txt examples/crc24/crc24.hpp examples/crc24/crc24.cpp
              examples/crc24/module.cpp
        DESTINATION share/doc/hashrun/examples/crc24)
install(FILES examples/adler32/CMakeLists.txt examples/adler32/module.c
        DESTINATION share/doc/hashrun/examples/adler32)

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
  modules/frame/exports.def
  modules/frame/exports_parts.map
  modules/frame/exports_parts.def
  modules/frame/check_module_exports.cmake
  DESTINATION "${HASHRUN_PACKAGE_SUBDIR}")

# The same kit for a build without CMake: flags and the module folder. The
# prefix is known only when installing (`cmake --install --prefix`), so it
# goes in then; the placeholder passes through the first substitution as is.
set(HASHRUN_PC_PREFIX "@HASHRUN_PC_PREFIX@")
configure_file(cmake/hashrun.pc.in "${CMAKE_CURRENT_BINARY_DIR}/hashrun.pc.in" @ONLY)
# A relative prefix is taken from the working folder, as the install does;
# the root folder arrives as an empty prefix, and stays one (-I/include).
install(CODE "
  set(HASHRUN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  if(HASHRUN_PC_PREFIX)
    get_filename_component(HASHRUN_PC_PREFIX \"\${HASHRUN_PC_PREFIX}\" ABSOLUTE)
  endif()
  string(REGEX REPLACE \"/+$\" \"\" HASHRUN_PC_PREFIX \"\${HASHRUN_PC_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/hashrun.pc.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/hashrun.pc\" @ONLY)")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/hashrun.pc" DESTINATION share/pkgconfig)
