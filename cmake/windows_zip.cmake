# The Windows zip: `cmake --build --preset windows --target hashrun_zip`
# writes hashrun-<version>-windows-x86_64.zip in the build folder, holding
#
#   hashrun-<version>-windows-x86_64\bin\hashrun.exe
#   hashrun-<version>-windows-x86_64\bin\hashrun-check.exe
#   hashrun-<version>-windows-x86_64\bin\hashrun-sum.exe
#   hashrun-<version>-windows-x86_64\lib\hashrun\X*.DLL   the shipped modules
#   hashrun-<version>-windows-x86_64\LICENSE.txt
#   hashrun-<version>-windows-x86_64\README.txt           docs/windows/README.txt
#
# the layout the program's module search expects (lib\hashrun beside bin).
# It is made of the built files alone, so the installation's Linux parts
# (manual pages, the CMake package) stay out of it.
set(HASHRUN_ZIP_NAME "hashrun-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
set(HASHRUN_ZIP_STAGE "${CMAKE_BINARY_DIR}/zip")
get_property(shipped_modules GLOBAL PROPERTY HASHRUN_SHIPPED_MODULE_TARGETS)
set(module_files "")
foreach(module IN LISTS shipped_modules)
  list(APPEND module_files "$<TARGET_FILE:${module}>")
endforeach()
set(root "${HASHRUN_ZIP_STAGE}/${HASHRUN_ZIP_NAME}")
add_custom_target(hashrun_zip
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${HASHRUN_ZIP_STAGE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${root}/bin" "${root}/lib/hashrun"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:hashrun>" "$<TARGET_FILE:hashrun-check>"
          "$<TARGET_FILE:hashrun-sum>" "${root}/bin/"
  COMMAND "${CMAKE_COMMAND}" -E copy ${module_files} "${root}/lib/hashrun/"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${root}/LICENSE.txt"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/docs/windows/README.txt" "${root}/README.txt"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${HASHRUN_ZIP_STAGE}"
          "${CMAKE_COMMAND}" -E tar cf "${CMAKE_BINARY_DIR}/${HASHRUN_ZIP_NAME}.zip" --format=zip
          "${HASHRUN_ZIP_NAME}"
  DEPENDS hashrun hashrun-check hashrun-sum ${shipped_modules}
  COMMENT "Writing ${HASHRUN_ZIP_NAME}.zip"
  VERBATIM)
