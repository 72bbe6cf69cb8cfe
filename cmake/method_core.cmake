# hashrun_add_method_core(<target> STATIC|OBJECT SOURCES <file>...
#                         [X86_SOURCE <file> X86_OPTIONS <option>...]...)
#
# The code of one digest method as a library, from which its module (or the
# modules that share it) and its white-box tests are built alike: position-
# independent, hidden symbols and no exceptions or RTTI, as in a module, with
# the method's folder and modules/common on the include path of every user.
#
# Each X86_SOURCE is a step for an x86 instruction-set extension, followed by
# the -m flags it alone is compiled with (X86_OPTIONS); a method with steps
# for several extensions names one X86_SOURCE after the other. They are built
# only for x86 processors. The method's header declares those steps for the
# same processors, from the compiler's target macros. Which step runs is
# decided from CPUID when the module is loaded.
function(hashrun_add_method_core target kind)
  # The X86_SOURCE groups are taken apart by hand, as cmake_parse_arguments
  # keeps only the last of a repeated keyword.
  set(common "")
  set(x86_sources "")
  set(mode common)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "X86_SOURCE")
      set(mode x86_source)
    elseif(arg STREQUAL "X86_OPTIONS" AND NOT mode STREQUAL "common")
      set(mode x86_options)
    elseif(arg STREQUAL "SOURCES")
      set(mode common)
      list(APPEND common "${arg}")
    elseif(mode STREQUAL "x86_source")
      list(APPEND x86_sources "${arg}")
      set(x86_options_${arg} "")
      set(current "${arg}")
      set(mode x86_options_expected)
    elseif(mode STREQUAL "x86_options")
      list(APPEND x86_options_${current} "${arg}")
    else()
      list(APPEND common "${arg}")
    endif()
  endforeach()
  cmake_parse_arguments(arg "" "" "SOURCES" ${common})
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hashrun_add_method_core(${target}): SOURCES is required, "
                        "unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${target} ${kind} ${arg_SOURCES})
  if(x86_sources AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    foreach(source IN LISTS x86_sources)
      target_sources(${target} PRIVATE ${source})
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${x86_options_${source}}")
    endforeach()
  endif()
  target_include_directories(${target} PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/modules/common")
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
