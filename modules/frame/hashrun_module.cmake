# hashrun_add_module(<method> SOURCES <file>... [PARTS]
#                    [OUTPUT_DIRECTORY <dir>] [INSTALL_DESTINATION <dir>] [NO_INSTALL])
#
# Builds the method module for <method> from its sources: a shared library
# named by hashrun's module name rule ("X", the first 7 characters of the
# method name, ".DLL", upper case: md5 gives XMD5.DLL), whose recorded name
# (ELF soname) is the file name without its extension in lower case (xmd5),
# and which exports exactly DIGESTINIT, DIGESTUPDATE and DIGESTRESULT. For
# Windows it is a DLL of that name, its exports listed by exports.def and
# its internal name that of the file (the linker's, from the output name).
# The CMake target is hashrun_module_<method>.
#
# PARTS: the module also defines the optional entries DIGESTPARTSIZE,
# DIGESTPART and DIGESTJOIN (<hashrun/digest_module.h>), which are then
# exported beside the three (exports_parts.map, exports_parts.def) and
# checked as they are. Without it, a module that defines them still links,
# with its optional entries hidden on ELF systems (a DLL exports what its
# declarations mark for export), and the check warns of them.
#
# Each link is followed by a check of the module's symbols: the build fails,
# naming the fault, when one of the three entries is missing, hidden, of C++
# linkage or not a function, and warns of any further symbol that looks like
# an entry (DIGESTFINAL, digestinit). A build without a build type (plain
# `cmake -S . -B build`) compiles the module as the Release build does, with
# -O3 and NDEBUG: a digest compiled without optimisation is several times
# slower, and nothing else would say so.
#
# The module file is written to OUTPUT_DIRECTORY, else to
# HASHRUN_MODULE_OUTPUT_DIRECTORY when the including project sets it, else
# wherever the project's own settings put a library (CMAKE_LIBRARY_OUTPUT_DIRECTORY
# or the current binary folder). Unless NO_INSTALL is given, an install rule
# puts it in INSTALL_DESTINATION, by default lib/hashrun under the install
# prefix: the folder that a hashrun installed in the same prefix searches.
#
# This one file serves both hashrun's own build and the installed CMake package
# (find_package(hashrun)). The frame header comes with the target hashrun::frame,
# which each of the two defines; the export list lies beside this file in both.

set(HASHRUN_FRAME_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(hashrun_module_file_name method out_var)
  string(SUBSTRING "${method}" 0 7 stem)
  string(TOUPPER "X${stem}" stem)
  set(${out_var} "${stem}" PARENT_SCOPE)
endfunction()

function(hashrun_add_module method)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL;PARTS" "OUTPUT_DIRECTORY;INSTALL_DESTINATION"
                        "SOURCES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "hashrun_add_module(${method}): SOURCES is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_module(${method}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET hashrun::frame)
    message(FATAL_ERROR "hashrun_add_module(${method}): the target hashrun::frame is not "
                        "visible here; call find_package(hashrun) in this folder or a parent")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${HASHRUN_MODULE_OUTPUT_DIRECTORY}")
  endif()
  if(NOT arg_INSTALL_DESTINATION)
    set(arg_INSTALL_DESTINATION "lib/hashrun")
  endif()
  # Looked up at the call, not at include time: a variable set when this file
  # was included need not be visible in the folder that calls the function.
  set(exports_list exports)
  set(check_parts OFF)
  if(arg_PARTS)
    set(exports_list exports_parts)
    set(check_parts ON)
  endif()
  set(exports_map "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${exports_list}.map")
  if(WIN32)
    set(exports_map "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${exports_list}.def")
  endif()
  set(export_check "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_module_exports.cmake")
  hashrun_module_file_name("${method}" stem)
  string(TOLOWER "${stem}" soname)
  set(target hashrun_module_${method})

  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE hashrun::frame)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${stem}"
    SUFFIX ".DLL"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LINK_DEPENDS "${exports_map}")
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  # CMAKE_<LANG>_FLAGS_RELEASE of GCC and Clang, for a configuration of no name.
  target_compile_options(${target} PRIVATE $<$<STREQUAL:$<CONFIG>,>:-O3>)
  target_compile_definitions(${target} PRIVATE $<$<STREQUAL:$<CONFIG>,>:NDEBUG>)
  if(WIN32)
    # The .def file among the sources is the export list: the link fails
    # when an entry it names is not defined. The nm check below reads ELF
    # symbol tables; a DLL's entry that is no code is refused by hashrun
    # when it binds the entries.
    target_sources(${target} PRIVATE "${exports_map}")
    target_link_options(${target} PRIVATE "LINKER:--as-needed")
    if(MINGW)
      # The GCC and C++ runtimes linked in: the module then needs no DLL
      # beside it but Windows' own, and loads from any folder.
      target_link_options(${target} PRIVATE -static)
    endif()
  else()
    # -static-libgcc: the compiler's helper routines (on 32-bit Arm the
    # division __aeabi_uidivmod, for one) come from libgcc's archive, so that a
    # module needs no shared library beyond the C library.
    target_link_options(${target} PRIVATE
      -static-libgcc
      "LINKER:-soname,${soname}"
      "LINKER:--version-script=${exports_map}"
      "LINKER:--as-needed"
      "LINKER:-z,defs")
    find_program(HASHRUN_NM NAMES "${CMAKE_NM}" nm)
    if(HASHRUN_NM)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DMODULE=$<TARGET_FILE:${target}>" "-DNM=${HASHRUN_NM}"
                "-DPARTS=${check_parts}" -P "${export_check}"
        VERBATIM)
    else()
      message(WARNING "hashrun_add_module(${method}): no nm found; the module's entries are not checked")
    endif()
  endif()
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION "${arg_INSTALL_DESTINATION}"
                              RUNTIME DESTINATION "${arg_INSTALL_DESTINATION}")
    # Lets a build depend on every module it ships at once.
    set_property(GLOBAL APPEND PROPERTY HASHRUN_SHIPPED_MODULE_TARGETS ${target})
  endif()
endfunction()
