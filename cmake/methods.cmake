# The method table, modules/methods.json, read once at configure time.
#
# After this file is included:
#   HASHRUN_METHODS                    the methods, in the table's order
#   HASHRUN_METHOD_FOLDERS             the folders under modules/ that the rows
#                                      name, each once, in the table's order
#   HASHRUN_METHOD_<method>_<field>    each scalar field of the row (folder,
#                                      digest_bytes, coreutils, openssl_evp,
#                                      openssl_speed, hashlib, monte,
#                                      monte_chain, fuzz_reference): empty
#                                      where the field is null or absent
#   HASHRUN_METHOD_<method>_module     the module file that hashrun's naming
#                                      rule gives for the method
#   HASHRUN_METHOD_<method>_known_answers   a CMake list
#   HASHRUN_METHOD_<method>_tag        the name of its BSD lines
#   HASHRUN_METHOD_<method>_other_tags the other names lists use, a CMake list
#   HASHRUN_METHOD_<method>_sfv        ON where its lists may be SFV, else OFF
#   HASHRUN_METHOD_<method>_peers      the peers array as JSON text
# A row which names no folder or no tag, or which states a module file (the naming
# rule gives it), stops the configuration, naming the method. The configuration runs again whenever the table changes.
set(HASHRUN_METHODS_FILE "${PROJECT_SOURCE_DIR}/modules/methods.json")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS "${HASHRUN_METHODS_FILE}")
file(READ "${HASHRUN_METHODS_FILE}" HASHRUN_METHODS_JSON)

set(HASHRUN_METHODS "")
set(HASHRUN_METHOD_FOLDERS "")
string(JSON _hashrun_row_count LENGTH "${HASHRUN_METHODS_JSON}" methods)
math(EXPR _hashrun_last "${_hashrun_row_count} - 1")
foreach(_hashrun_i RANGE ${_hashrun_last})
  string(JSON _hashrun_row GET "${HASHRUN_METHODS_JSON}" methods ${_hashrun_i})
  string(JSON _hashrun_method GET "${_hashrun_row}" method)
  list(APPEND HASHRUN_METHODS ${_hashrun_method})
  foreach(_hashrun_field folder digest_bytes coreutils openssl_evp openssl_speed hashlib
                         monte monte_chain fuzz_reference)
    set(_hashrun_value "")
    string(JSON _hashrun_type ERROR_VARIABLE _hashrun_missing TYPE "${_hashrun_row}" ${_hashrun_field})
    if(NOT _hashrun_missing AND NOT _hashrun_type STREQUAL "NULL")
      string(JSON _hashrun_value GET "${_hashrun_row}" ${_hashrun_field})
    endif()
    set(HASHRUN_METHOD_${_hashrun_method}_${_hashrun_field} "${_hashrun_value}")
  endforeach()
  hashrun_module_file_name("${_hashrun_method}" _hashrun_stem)
  set(HASHRUN_METHOD_${_hashrun_method}_module "${_hashrun_stem}.DLL")
  string(JSON _hashrun_type ERROR_VARIABLE _hashrun_missing TYPE "${_hashrun_row}" module)
  if(NOT _hashrun_missing)
    message(FATAL_ERROR "modules/methods.json: the row of ${_hashrun_method} states a module "
                        "file; remove it: the naming rule gives ${_hashrun_stem}.DLL")
  endif()
  if(HASHRUN_METHOD_${_hashrun_method}_folder STREQUAL "")
    message(FATAL_ERROR "modules/methods.json: the row of ${_hashrun_method} names no folder")
  endif()
  list(APPEND HASHRUN_METHOD_FOLDERS "${HASHRUN_METHOD_${_hashrun_method}_folder}")
  string(JSON _hashrun_type ERROR_VARIABLE _hashrun_missing TYPE "${_hashrun_row}" tag)
  if(_hashrun_missing OR NOT _hashrun_type STREQUAL "STRING")
    message(FATAL_ERROR "modules/methods.json: the row of ${_hashrun_method} names no tag "
                        "(the name of its BSD lines)")
  endif()
  string(JSON HASHRUN_METHOD_${_hashrun_method}_tag GET "${_hashrun_row}" tag)
  set(HASHRUN_METHOD_${_hashrun_method}_other_tags "")
  string(JSON _hashrun_n ERROR_VARIABLE _hashrun_missing LENGTH "${_hashrun_row}" other_tags)
  if(NOT _hashrun_missing AND _hashrun_n GREATER 0)
    math(EXPR _hashrun_n "${_hashrun_n} - 1")
    foreach(_hashrun_k RANGE ${_hashrun_n})
      string(JSON _hashrun_name GET "${_hashrun_row}" other_tags ${_hashrun_k})
      list(APPEND HASHRUN_METHOD_${_hashrun_method}_other_tags "${_hashrun_name}")
    endforeach()
  endif()
  set(HASHRUN_METHOD_${_hashrun_method}_sfv OFF)
  string(JSON _hashrun_type ERROR_VARIABLE _hashrun_missing TYPE "${_hashrun_row}" sfv)
  if(NOT _hashrun_missing AND _hashrun_type STREQUAL "BOOLEAN")
    string(JSON HASHRUN_METHOD_${_hashrun_method}_sfv GET "${_hashrun_row}" sfv)
  endif()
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
list(REMOVE_DUPLICATES HASHRUN_METHOD_FOLDERS)

# Adds the folder of each row, and checks that the build and the table agree
# both ways: a folder under modules/ that builds something but that no row
# names, a row whose folder is missing, and a row whose folder builds no
# module for it each stop the configuration with a message naming them.
# (modules/frame is the module frame, and modules/common holds shared
# headers: neither is a method's.)
function(hashrun_add_method_folders)
  foreach(folder IN LISTS HASHRUN_METHOD_FOLDERS)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/modules/${folder}/CMakeLists.txt")
      set(named "")
      foreach(method IN LISTS HASHRUN_METHODS)
        if(HASHRUN_METHOD_${method}_folder STREQUAL folder)
          list(APPEND named ${method})
        endif()
      endforeach()
      list(JOIN named ", " named)
      message(FATAL_ERROR "modules/methods.json: the row of ${named} names the folder "
                          "modules/${folder}, which has no CMakeLists.txt")
    endif()
    add_subdirectory("${PROJECT_SOURCE_DIR}/modules/${folder}")
  endforeach()
  foreach(method IN LISTS HASHRUN_METHODS)
    if(NOT TARGET hashrun_module_${method})
      message(FATAL_ERROR "modules/methods.json: the row of ${method} names the folder "
                          "modules/${HASHRUN_METHOD_${method}_folder}, which builds no module "
                          "for it (hashrun_add_module(${method} ...))")
    endif()
  endforeach()
  file(GLOB builds CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/modules"
       "${PROJECT_SOURCE_DIR}/modules/*/CMakeLists.txt")
  foreach(build IN LISTS builds)
    get_filename_component(folder "${build}" DIRECTORY)
    if(NOT folder MATCHES "^(frame|common)$" AND NOT folder IN_LIST HASHRUN_METHOD_FOLDERS)
      message(FATAL_ERROR "modules/${folder} builds a module that no row of modules/methods.json "
                          "names: add its row, with \"folder\": \"${folder}\"")
    endif()
  endforeach()
endfunction()

# Sets <out> to <value> as a C++ string literal, for the files the build
# writes from the table.
function(hashrun_cxx_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
