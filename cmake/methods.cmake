# The method table, modules/methods.json, read once at configure time.
#
# After this file is included:
#   HASHRUN_METHODS                    the methods, in the table's order
#   HASHRUN_METHOD_<method>_<field>    each scalar field of the row (module,
#                                      digest_bytes, coreutils, openssl_evp,
#                                      openssl_speed, hashlib, monte,
#                                      monte_chain, fuzz_reference): empty
#                                      where the field is null or absent
#   HASHRUN_METHOD_<method>_known_answers   a CMake list
#   HASHRUN_METHOD_<method>_peers      the peers array as JSON text
# The configuration runs again whenever the table changes.
set(HASHRUN_METHODS_FILE "${PROJECT_SOURCE_DIR}/modules/methods.json")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS "${HASHRUN_METHODS_FILE}")
file(READ "${HASHRUN_METHODS_FILE}" HASHRUN_METHODS_JSON)

set(HASHRUN_METHODS "")
string(JSON _hashrun_row_count LENGTH "${HASHRUN_METHODS_JSON}" methods)
math(EXPR _hashrun_last "${_hashrun_row_count} - 1")
foreach(_hashrun_i RANGE ${_hashrun_last})
  string(JSON _hashrun_row GET "${HASHRUN_METHODS_JSON}" methods ${_hashrun_i})
  string(JSON _hashrun_method GET "${_hashrun_row}" method)
  list(APPEND HASHRUN_METHODS ${_hashrun_method})
  foreach(_hashrun_field module digest_bytes coreutils openssl_evp openssl_speed hashlib
                         monte monte_chain fuzz_reference)
    set(_hashrun_value "")
    string(JSON _hashrun_type ERROR_VARIABLE _hashrun_missing TYPE "${_hashrun_row}" ${_hashrun_field})
    if(NOT _hashrun_missing AND NOT _hashrun_type STREQUAL "NULL")
      string(JSON _hashrun_value GET "${_hashrun_row}" ${_hashrun_field})
    endif()
    set(HASHRUN_METHOD_${_hashrun_method}_${_hashrun_field} "${_hashrun_value}")
  endforeach()
  string(JSON HASHRUN_METHOD_${_hashrun_method}_peers GET "${_hashrun_row}" peers)
  set(HASHRUN_METHOD_${_hashrun_method}_known_answers "")
  string(JSON _hashrun_n LENGTH "${_hashrun_row}" known_answers)
  if(_hashrun_n GREATER 0)
    math(EXPR _hashrun_n "${_hashrun_n} - 1")
    foreach(_hashrun_k RANGE ${_hashrun_n})
      string(JSON _hashrun_file GET "${_hashrun_row}" known_answers ${_hashrun_k})
      list(APPEND HASHRUN_METHOD_${_hashrun_method}_known_answers "${_hashrun_file}")
    endforeach()
  endif()
endforeach()
