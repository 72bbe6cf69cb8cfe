# hashrun_add_method_core(<target> STATIC|OBJECT SOURCES <file>...
#                         [X86_SOURCE <file> X86_OPTIONS <option>...])
#
# The code of one digest method as a library, from which its module (or the
# modules that share it) and its white-box tests are built alike: position-
# independent, hidden symbols and no exceptions or RTTI, as in a module, with
# the method's folder and modules/common on the include path of every user.
#
# X86_SOURCE is a block step for an x86 instruction-set extension. It is
# built only for x86 processors, and it alone is compiled with X86_OPTIONS
# (the -m flags). The method's header declares that step for the same
# processors, from the compiler's target macros. Which step runs is decided
# from CPUID when the module is loaded. A method with more than one such
# step adds the others with hashrun_add_x86_step.
function(hashrun_add_method_core target kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "X86_SOURCE" "SOURCES;X86_OPTIONS")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_method_core(${target}): SOURCES is required, "
                        "unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${target} ${kind} ${arg_SOURCES})
  if(arg_X86_SOURCE)
    hashrun_add_x86_step(${target} ${arg_X86_SOURCE} ${arg_X86_OPTIONS})
  endif()
  target_include_directories(${target} PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/modules/common")
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# hashrun_add_x86_step(<target> <file> <option>...)
#
# One more x86 block step for a method core: built only for x86 processors,
# and compiled with its own options alone.
function(hashrun_add_x86_step target source)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${ARGN}")
  endif()
endfunction()
