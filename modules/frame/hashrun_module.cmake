# hashrun_add_module(<method> SOURCES <file>... [OUTPUT_DIRECTORY <dir>] [NO_INSTALL])
#
# Builds the method module for <method> from its sources: a shared library
# named by hashrun's module name rule ("X", the first 7 characters of the
# method name, ".DLL", upper case: md5 gives XMD5.DLL), whose recorded name
# (ELF soname) is the file name without its extension in lower case (xmd5),
# and which exports exactly DIGESTINIT, DIGESTUPDATE and DIGESTRESULT.
# The CMake target is hashrun_module_<method>.

set(HASHRUN_FRAME_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(hashrun_module_file_name method out_var)
  string(SUBSTRING "${method}" 0 7 stem)
  string(TOUPPER "X${stem}" stem)
  set(${out_var} "${stem}" PARENT_SCOPE)
endfunction()

function(hashrun_add_module method)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "OUTPUT_DIRECTORY" "SOURCES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "hashrun_add_module(${method}): SOURCES is required")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${HASHRUN_MODULE_OUTPUT_DIRECTORY}")
  endif()
  hashrun_module_file_name("${method}" stem)
  string(TOLOWER "${stem}" soname)
  set(target hashrun_module_${method})

  add_library(${target} MODULE ${arg_SOURCES})
  target_include_directories(${target} PRIVATE "${HASHRUN_FRAME_DIR}/include")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${stem}"
    SUFFIX ".DLL"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LINK_DEPENDS "${HASHRUN_FRAME_DIR}/exports.map")
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_link_options(${target} PRIVATE
    "LINKER:-soname,${soname}"
    "LINKER:--version-script=${HASHRUN_FRAME_DIR}/exports.map"
    "LINKER:--as-needed"
    "LINKER:-z,defs")
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION lib/hashrun)
  endif()
endfunction()
