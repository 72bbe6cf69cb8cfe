# hashrun_add_method_core(<target> STATIC|OBJECT SOURCES <file>...)
#
# The code of one digest method as a library, from which its module (or the
# modules that share it) and its white-box tests are built alike: position-
# independent, hidden symbols and no exceptions or RTTI, as in a module, with
# the method's folder and modules/common on the include path of every user.
#
# hashrun_add_block_step(<target> <METHOD> <STEP> PROCESSORS <family>...
#                        SOURCE <file> [OPTIONS <option>...])
#
# One block step for an instruction-set extension, added to the method core
# <target>. Whether a build has the step is decided here, once, and nowhere
# else: when the build's processor is of one of the PROCESSORS families and
# the compiler takes OPTIONS, SOURCE is compiled into <target> with OPTIONS
# (the -m or -march flags that the step alone gets), and <target> and
# everything linked to it get the compile definition
# HASHRUN_<METHOD>_HAVE_<STEP>=1. Otherwise neither happens, and the method
# runs its portable step. The families are
#   x86      32- and 64-bit x86 (i686, x86-64): intrinsics that need no
#            64-bit registers
#   x86_64   64-bit x86 only: 64-bit registers or x86-64 assembly
#   aarch64  64-bit Arm
# The method's header declares the step, and its source chooses it, only
# under `#if defined(HASHRUN_<METHOD>_HAVE_<STEP>)`, never from the
# compiler's target macros: a header that guessed otherwise would give a link
# error where CMake left the step out. Which step runs is still decided at
# load, from what the processor reports (modules/common/cpu_features.hpp).

include(CheckCXXSourceCompiles)

function(hashrun_add_method_core target kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_method_core(${target}): SOURCES is required, "
                        "unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${target} ${kind} ${arg_SOURCES})
  target_include_directories(${target} PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/modules/common")
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# The processor families this build's target belongs to (see above). The
# pointer size tells a 32-bit x86 build from a 64-bit one on a 64-bit host.
function(hashrun_processor_family out_var)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  set(families "")
  if(processor MATCHES "^(x86_64|amd64|i[3-6]86|x86)$")
    list(APPEND families x86)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(APPEND families x86_64)
    endif()
  elseif(processor MATCHES "^(aarch64|arm64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND families aarch64)
  endif()
  set(${out_var} "${families}" PARENT_SCOPE)
endfunction()

function(hashrun_add_block_step target method step)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "SOURCE" "PROCESSORS;OPTIONS")
  if(NOT arg_SOURCE OR NOT arg_PROCESSORS OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_block_step(${target} ${method} ${step}): SOURCE and "
                        "PROCESSORS are required, unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(family IN LISTS arg_PROCESSORS)
    if(NOT family MATCHES "^(x86|x86_64|aarch64)$")
      message(FATAL_ERROR "hashrun_add_block_step(${target} ${method} ${step}): "
                          "unknown processor family ${family}")
    endif()
  endforeach()
  string(TOUPPER "${method}" method)
  string(TOUPPER "${step}" step)
  set(label "${method} ${step}")

  hashrun_processor_family(families)
  set(wanted FALSE)
  foreach(family IN LISTS arg_PROCESSORS)
    if(family IN_LIST families)
      set(wanted TRUE)
    endif()
  endforeach()
  if(NOT wanted)
    set_property(GLOBAL APPEND PROPERTY HASHRUN_BLOCK_STEPS_OUT "${label} (${arg_PROCESSORS} only)")
    return()
  endif()
  # A compiler too old for the instructions leaves the step out rather than
  # failing the build.
  string(MAKE_C_IDENTIFIER "HASHRUN_FLAGS_${method}_${step}" flags_ok)
  string(JOIN " " CMAKE_REQUIRED_FLAGS ${arg_OPTIONS})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" ${flags_ok})
  if(NOT ${flags_ok})
    set_property(GLOBAL APPEND PROPERTY HASHRUN_BLOCK_STEPS_OUT
                 "${label} (the compiler does not take ${arg_OPTIONS})")
    return()
  endif()
  target_sources(${target} PRIVATE ${arg_SOURCE})
  set_source_files_properties(${arg_SOURCE} PROPERTIES COMPILE_OPTIONS "${arg_OPTIONS}")
  target_compile_definitions(${target} PUBLIC HASHRUN_${method}_HAVE_${step}=1)
  set_property(GLOBAL APPEND PROPERTY HASHRUN_BLOCK_STEPS_IN "${label}")
endfunction()

# The configure-time summary: which block steps this build has.
function(hashrun_report_block_steps)
  get_property(steps_in GLOBAL PROPERTY HASHRUN_BLOCK_STEPS_IN)
  get_property(steps_out GLOBAL PROPERTY HASHRUN_BLOCK_STEPS_OUT)
  hashrun_processor_family(families)
  if(NOT families)
    set(families "no accelerated family")
  endif()
  message(STATUS "Block steps for ${CMAKE_SYSTEM_PROCESSOR} (${families}); "
                 "every method also has its portable step")
  foreach(step IN LISTS steps_in)
    message(STATUS "  compiled in: ${step}")
  endforeach()
  foreach(step IN LISTS steps_out)
    message(STATUS "  left out:    ${step}")
  endforeach()
endfunction()
