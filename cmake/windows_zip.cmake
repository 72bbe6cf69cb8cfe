# The Windows zip: `cmake --build --preset windows --target hashrun_zip`
# writes hashrun-<version>-windows-x86_64.zip in the build folder, holding
#
#   hashrun-<version>-windows-x86_64\bin\hashrun.exe
#   hashrun-<version>-windows-x86_64\bin\hashrun-check.exe
#   hashrun-<version>-windows-x86_64\bin\hashrun-sum.exe      where the build has it
#   hashrun-<version>-windows-x86_64\lib\hashrun\X*.DLL   the shipped modules
#   hashrun-<version>-windows-x86_64\LICENSE.txt
#   hashrun-<version>-windows-x86_64\README.txt           docs/windows/README.txt
#   hashrun-<version>-windows-x86_64\SHA256SUMS           every other file's SHA-256
#
# the layout the program's module search expects (lib\hashrun beside bin).
# It is made of the built files alone, so the installation's Linux parts
# (manual pages, the CMake package) stay out of it. SHA256SUMS is made by the
# staged programs (windows_sums.cmake): hashrun-sum where the build has it,
# hashrun otherwise; `hashrun-check sha256 SHA256SUMS` or `sha256sum -c
# SHA256SUMS` in the unpacked folder checks the tree.
set(HASHRUN_ZIP_NAME "hashrun-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
set(HASHRUN_ZIP_STAGE "${CMAKE_BINARY_DIR}/zip")
get_property(shipped_modules GLOBAL PROPERTY HASHRUN_SHIPPED_MODULE_TARGETS)
set(module_files "")
foreach(module IN LISTS shipped_modules)
  list(APPEND module_files "$<TARGET_FILE:${module}>")
endforeach()
set(root "${HASHRUN_ZIP_STAGE}/${HASHRUN_ZIP_NAME}")
set(HASHRUN_ZIP_PROGRAMS hashrun hashrun-check)
if(TARGET hashrun-sum)
  list(APPEND HASHRUN_ZIP_PROGRAMS hashrun-sum)
  set(sums_program "${root}/bin/$<TARGET_FILE_NAME:hashrun-sum>" sum)
else()
  set(sums_program "${root}/bin/$<TARGET_FILE_NAME:hashrun>" hashrun)
endif()
list(GET sums_program 0 sums_file)
list(GET sums_program 1 sums_form)
set(program_files "")
foreach(program IN LISTS HASHRUN_ZIP_PROGRAMS)
  list(APPEND program_files "$<TARGET_FILE:${program}>")
endforeach()
# The emulator is a list (a script and its wine prefix), passed as one value.
string(REPLACE ";" "$<SEMICOLON>" sums_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_custom_target(hashrun_zip
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${HASHRUN_ZIP_STAGE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${root}/bin" "${root}/lib/hashrun"
  COMMAND "${CMAKE_COMMAND}" -E copy ${program_files} "${root}/bin/"
  COMMAND "${CMAKE_COMMAND}" -E copy ${module_files} "${root}/lib/hashrun/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${root}/LICENSE.txt"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/windows/README.txt" "${root}/README.txt"
  COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}" "-DPROGRAM=${sums_file}" "-DFORM=${sums_form}"
          "-DEMULATOR=${sums_emulator}" -P "${PROJECT_SOURCE_DIR}/cmake/windows_sums.cmake"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${HASHRUN_ZIP_STAGE}"
          "${CMAKE_COMMAND}" -E tar cf "${CMAKE_BINARY_DIR}/${HASHRUN_ZIP_NAME}.zip" --format=zip
          "${HASHRUN_ZIP_NAME}"
  DEPENDS ${HASHRUN_ZIP_PROGRAMS} ${shipped_modules} "${PROJECT_SOURCE_DIR}/cmake/windows_sums.cmake"
  COMMENT "Writing ${HASHRUN_ZIP_NAME}.zip"
  VERBATIM)
