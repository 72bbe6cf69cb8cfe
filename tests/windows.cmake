# The tests of a Windows build, run under wine (or on Windows) by CTest
# through the toolchain file's emulator. The groups of the POSIX build that
# drive the program through POSIX calls (file modes, signals, LD_PRELOAD,
# ELF headers, valgrind) are left out; the Windows cases are in windows_test.
hashrun_add_test(streaming_test SOURCES streaming_test.cpp)
hashrun_add_test(method_table_test SOURCES method_table_test.cpp)
hashrun_add_test(monte_test SOURCES monte_test.cpp)
hashrun_add_test(sha2_test SOURCES sha2_test.cpp support/block_step_tests.cpp
  LIBRARIES hashrun_sha256_core hashrun_sha512_core)
hashrun_add_test(blake2b_test SOURCES blake2b_test.cpp support/block_step_tests.cpp
  LIBRARIES hashrun_blake2b_core)
hashrun_add_test(xxh3_test SOURCES xxh3_test.cpp support/block_step_tests.cpp
  LIBRARIES hashrun_xxh3_core)
hashrun_add_test(crc32c_test SOURCES crc32c_test.cpp support/block_step_tests.cpp
  LIBRARIES hashrun_crc32c_core)
hashrun_add_test(cpu_features_test SOURCES cpu_features_test.cpp)
target_include_directories(cpu_features_test PRIVATE ${PROJECT_SOURCE_DIR}/modules/common)
hashrun_add_test(windows_test SOURCES windows_test.cpp)
hashrun_add_test(platform_win32_test SOURCES platform/win32_test.cpp LIBRARIES hashrun_platform)

# The zip, unpacked and run (cmake/windows_zip.cmake).
get_property(shipped_module_targets GLOBAL PROPERTY HASHRUN_SHIPPED_MODULE_TARGETS)
set(shipped_module_files "")
foreach(module IN LISTS shipped_module_targets)
  list(APPEND shipped_module_files "$<TARGET_FILE_NAME:${module}>")
endforeach()
add_test(NAME windows_zip.unpacked_tree_finds_its_modules_and_digests_right
  COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${CMAKE_BINARY_DIR}"
          "-DZIP=${CMAKE_BINARY_DIR}/${HASHRUN_ZIP_NAME}.zip"
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DMODULES=${shipped_module_files}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/windows_zip_test.cmake")
# It builds the zip in the build folder: one at a time.
set_tests_properties(windows_zip.unpacked_tree_finds_its_modules_and_digests_right
  PROPERTIES RUN_SERIAL TRUE)
