# hashrun_add_method_core(<target> STATIC|OBJECT SOURCES <file>...
#                         [STEP_TYPE <type> STEP_HEADER <header>
#                          STEP_VARIABLE <variable>])
#
# The code of one digest method as a library, from which its module (or the
# modules that share it) and its white-box tests are built alike: position-
# independent, hidden symbols and no exceptions or RTTI, as in a module, with
# the method's folder and modules/common on the include path of every user.
#
# A core with accelerated block steps names the type of its step (a function
# pointer, or an aggregate of them), the header that declares it and the
# variable of that type which holds the step chosen at load (from which
# hashrun-module-check names the choice). Its
# steps are then listed, once the folder's CMakeLists.txt has been read, in
# the generated header <name>_block_steps.hpp, where <name> is <target>
# without "hashrun_" and "_core":
#
#   inline constexpr std::array<hashrun_cpu::block_step<<type>>, N>
#       <name>_block_steps = {...};
#
# one entry for each step this build has compiled in, in the order they are
# declared (modules/common/step_list.hpp). The module's choice at load and
# the white-box tests both walk that array, so a step is stated once, in its
# hashrun_add_block_step call.
#
# hashrun_add_block_step(<target> <METHOD> <STEP> PROCESSORS <family>...
#                        SOURCE <file> [OPTIONS <option>...]
#                        FUNCTION <function>... NEEDS <feature>...)
#
# One block step for an instruction-set extension, added to the method core
# <target>. Steps are declared from the least preferred to the most: where
# several are usable, the method runs the last. Whether a build has the step
# is decided here, once, and nowhere else: when the build's processor is of
# one of the PROCESSORS families and the compiler takes OPTIONS, SOURCE is
# compiled into <target> with OPTIONS (the -m or -march flags that the step
# alone gets), the step joins <target>'s list, and <target> and everything
# linked to it get the compile definition HASHRUN_<METHOD>_HAVE_<STEP>=1.
# Otherwise none of this happens. FUNCTION gives the step's value (one
# function, or the members of the step type in order), and NEEDS the fields
# of hashrun_cpu::features (modules/common/cpu_features.hpp) that must all be
# true for a processor to run it. The families are
#   x86      32- and 64-bit x86 (i686, x86-64): intrinsics that need no
#            64-bit registers
#   x86_64   64-bit x86 only: 64-bit registers or x86-64 assembly
#   aarch64  64-bit Arm
# The method's header declares the step only under
# `#if defined(HASHRUN_<METHOD>_HAVE_<STEP>)`, never from the compiler's
# target macros: a header that guessed otherwise would give a link error
# where CMake left the step out. Which step runs is still decided at load,
# from what the processor reports.

include(CheckCXXSourceCompiles)

function(hashrun_add_method_core target kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "STEP_TYPE;STEP_HEADER;STEP_VARIABLE" "SOURCES")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_method_core(${target}): SOURCES is required, "
                        "unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT (arg_STEP_TYPE AND arg_STEP_HEADER AND arg_STEP_VARIABLE)
     AND (arg_STEP_TYPE OR arg_STEP_HEADER OR arg_STEP_VARIABLE))
    message(FATAL_ERROR "hashrun_add_method_core(${target}): STEP_TYPE, STEP_HEADER and "
                        "STEP_VARIABLE go together")
  endif()
  add_library(${target} ${kind} ${arg_SOURCES})
  target_include_directories(${target} PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/modules/common")
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  if(arg_STEP_TYPE)
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated")
    target_include_directories(${target} PUBLIC "${generated}")
    set_target_properties(${target} PROPERTIES
      HASHRUN_STEP_TYPE "${arg_STEP_TYPE}" HASHRUN_STEP_HEADER "${arg_STEP_HEADER}"
      HASHRUN_STEP_VARIABLE "${arg_STEP_VARIABLE}" HASHRUN_STEPS "")
    # The cores with steps, for the checks that every list is walked.
    set_property(GLOBAL APPEND PROPERTY HASHRUN_STEP_CORES ${target})
    # Written once the folder is read, when every step has been declared.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _hashrun_write_block_steps [[${target}]] [[${generated}]])")
  endif()
endfunction()

# The list of <target>'s compiled-in steps, as hashrun_add_method_core
# describes it. The file is rewritten only when its text changes, so that a
# new configure does not rebuild every user of it.
function(_hashrun_write_block_steps target folder)
  string(REGEX REPLACE "^hashrun_(.*)_core$" "\\1" name "${target}")
  get_target_property(type ${target} HASHRUN_STEP_TYPE)
  get_target_property(header ${target} HASHRUN_STEP_HEADER)
  get_target_property(steps ${target} HASHRUN_STEPS)
  file(RELATIVE_PATH source "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(entries "")
  set(count 0)
  foreach(step IN LISTS steps)
    get_target_property(value ${target} HASHRUN_STEP_${step}_FUNCTION)
    get_target_property(needs ${target} HASHRUN_STEP_${step}_NEEDS)
    list(TRANSFORM needs PREPEND "f.")
    list(JOIN needs " && " test)
    # One function is the step itself; several are the members of an
    # aggregate step type.
    list(LENGTH value members)
    list(JOIN value ", " value)
    if(members GREATER 1)
      set(value "{${value}}")
    endif()
    string(TOLOWER "${step}" label)
    string(APPEND entries "    {\"${label}\", ${value},\n"
                          "     [](const hashrun_cpu::features& f) { return ${test}; }},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  set(text "// Written by cmake/method_core.cmake from the hashrun_add_block_step calls
// of ${source}/CMakeLists.txt: the accelerated steps this build has, from the
// least preferred to the most. Not to be edited; change those calls instead.
#pragma once

#include \"step_list.hpp\"
#include \"${header}\"

inline constexpr std::array<hashrun_cpu::block_step<${type}>, ${count}> ${name}_block_steps = {{
${entries}}};
")
  file(CONFIGURE OUTPUT "${folder}/${name}_block_steps.hpp" CONTENT "${text}" @ONLY)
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
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "SOURCE" "PROCESSORS;OPTIONS;FUNCTION;NEEDS")
  if(NOT arg_SOURCE OR NOT arg_PROCESSORS OR NOT arg_FUNCTION OR NOT arg_NEEDS
     OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_block_step(${target} ${method} ${step}): SOURCE, "
                        "PROCESSORS, FUNCTION and NEEDS are required, unknown arguments: "
                        "${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(step_type ${target} HASHRUN_STEP_TYPE)
  if(NOT step_type)
    message(FATAL_ERROR "hashrun_add_block_step(${target} ${method} ${step}): the core "
                        "names no STEP_TYPE and STEP_HEADER in hashrun_add_method_core")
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
  set_property(TARGET ${target} APPEND PROPERTY HASHRUN_STEPS "${step}")
  set_target_properties(${target} PROPERTIES
    HASHRUN_STEP_${step}_FUNCTION "${arg_FUNCTION}" HASHRUN_STEP_${step}_NEEDS "${arg_NEEDS}")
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
