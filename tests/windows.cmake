# The tests of a Windows build beyond the groups every system runs, started
# under wine (or on Windows) by CTest through the toolchain file's emulator.
# The POSIX build's groups that drive the program through POSIX calls (file
# modes, signals, LD_PRELOAD, ELF headers, valgrind) or compare with the
# host's tools (peers, Python's bindings) are left out.
hashrun_add_test(windows_test SOURCES windows_test.cpp)
# hashrun-check's cases that need no worker processes, FIFOs or POSIX
# descriptors (check_test.cpp says which are left out).
hashrun_add_test(check_test SOURCES check_test.cpp)
hashrun_add_test(platform_win32_test SOURCES platform/win32_test.cpp LIBRARIES hashrun_platform)
hashrun_add_test(platform_pattern_test SOURCES platform/pattern_test.cpp LIBRARIES hashrun_platform)

# The zip, unpacked and run (cmake/windows_zip.cmake).
get_property(shipped_module_targets GLOBAL PROPERTY HASHRUN_SHIPPED_MODULE_TARGETS)
set(shipped_module_files "")
foreach(module IN LISTS shipped_module_targets)
  list(APPEND shipped_module_files "$<TARGET_FILE_NAME:${module}>")
endforeach()
set(zip_program_files "")
foreach(program IN LISTS HASHRUN_ZIP_PROGRAMS)
  list(APPEND zip_program_files "$<TARGET_FILE_NAME:${program}>")
endforeach()
add_test(NAME windows_zip.unpacked_tree_finds_its_modules_and_digests_right
  COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}"
          "-DZIP=${CMAKE_BINARY_DIR}/${HASHRUN_ZIP_NAME}.zip"
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DMODULES=${shipped_module_files}"
          "-DPROGRAMS=${zip_program_files}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/windows_zip_test.cmake")
# It builds the zip in the build folder: one at a time.
set_tests_properties(windows_zip.unpacked_tree_finds_its_modules_and_digests_right
  PROPERTIES RUN_SERIAL TRUE)
