# The Windows zip as a user gets it: written by the hashrun_zip target,
# unpacked into a fresh folder, it holds exactly the two programs, the shipped
# modules, the licence and the README, and the unpacked program finds its
# modules from there, each digest of a file equal to CMake's own digest of
# it (an implementation independent of ours) in the methods CMake knows;
# hashrun-check.exe, beside it, checks a list that hashrun.exe wrote.
#
#   cmake -DBUILD_DIR=<build> -DZIP=<zip file> -DEMULATOR=<emulator;...> -P windows_zip_test.cmake
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target hashrun_zip
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the hashrun_zip target failed: ${rc}")
endif()
set(unpacked "${BUILD_DIR}/zip-test")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${unpacked}")
file(GLOB_RECURSE found RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT found)
get_filename_component(root "${ZIP}" NAME_WLE)
set(expected "${root}/LICENSE.txt;${root}/README.txt;${root}/bin/hashrun-check.exe;${root}/bin/hashrun-sum.exe;${root}/bin/hashrun.exe")
foreach(module IN LISTS MODULES)
  list(APPEND expected "${root}/lib/hashrun/${module}")
endforeach()
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the zip holds\n  ${found}\nnot\n  ${expected}")
endif()

set(file "${unpacked}/${root}/README.txt")
foreach(method md5 sha1 sha224 sha256 sha384 sha512)
  string(TOUPPER "${method}" algorithm)
  file(${algorithm} "${file}" digest)
  string(TOUPPER "${digest}" digest)
  # The file is named relative to the working folder: the output names it so.
  execute_process(COMMAND ${EMULATOR} "${unpacked}/${root}/bin/hashrun.exe" ${method} README.txt
                  WORKING_DIRECTORY "${unpacked}/${root}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${digest} README.txt\n")
    message(FATAL_ERROR "${method}: status ${rc}, output '${out}', errors '${err}'; "
                        "CMake's digest is ${digest}")
  endif()
  if(method STREQUAL "sha256")
    set(sha256_line "${out}")
  endif()
endforeach()

# hashrun-check.exe beside it reads back the line hashrun.exe wrote.
file(WRITE "${unpacked}/${root}/SUMS" "${sha256_line}")
execute_process(COMMAND ${EMULATOR} "${unpacked}/${root}/bin/hashrun-check.exe" --quiet sha256 SUMS
                WORKING_DIRECTORY "${unpacked}/${root}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "hashrun-check.exe: status ${rc}, output '${out}', errors '${err}'")
endif()
