# cmake -DROOT=<staged tree> -DPROGRAM=<program.exe> -DFORM=<sum|hashrun>
#       -DEMULATOR=<emulator;...> -P windows_sums.cmake
#
# Writes ROOT/SHA256SUMS: the SHA-256 of every other file of the tree, one
# line a file in byte order of the names, in coreutils' form (lower-case
# digits, two blanks, the name relative to ROOT with / between folders), the
# list `sha256sum -c` and `hashrun-check sha256` read. The digests come from
# the staged programs themselves, started from ROOT so that they find the
# staged modules: hashrun-sum (FORM sum) lists them all in one run; hashrun
# (FORM hashrun) digests one file a run, its lines rewritten to that form.
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
if(FORM STREQUAL "sum")
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" sha256 ${files}
                  WORKING_DIRECTORY "${ROOT}"
                  OUTPUT_VARIABLE sums ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} sha256: status ${rc}, errors '${err}'")
  endif()
else()
  foreach(file IN LISTS files)
    execute_process(COMMAND ${EMULATOR} "${PROGRAM}" case sha256 "${file}"
                    WORKING_DIRECTORY "${ROOT}"
                    OUTPUT_VARIABLE line ERROR_VARIABLE err RESULT_VARIABLE rc)
    # hashrun's line: the digest, one blank, the name as given.
    if(NOT rc EQUAL 0 OR NOT line MATCHES "^([0-9a-f]+) (.*)\n$"
       OR NOT CMAKE_MATCH_2 STREQUAL file)
      message(FATAL_ERROR "${PROGRAM} case sha256 ${file}: status ${rc}, "
                          "output '${line}', errors '${err}'")
    endif()
    string(APPEND sums "${CMAKE_MATCH_1}  ${file}\n")
  endforeach()
endif()
file(WRITE "${ROOT}/SHA256SUMS" "${sums}")
