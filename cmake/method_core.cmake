# hashrun_add_method_core(<target> STATIC|OBJECT SOURCES <file>...
#                         [X86_SOURCE <file> X86_OPTIONS <option>...]...)
#
# The code of one digest method as a library, from which its module (or the
# modules that share it) and its white-box tests are built alike: position-
# independent, hidden symbols and no exceptions or RTTI, as in a module, with
# the method's folder and modules/common on the include path of every user.
#
# Each X86_SOURCE is a block step for an x86 instruction-set extension,
# followed by the X86_OPTIONS (the -m flags) that it alone is compiled with;
# a method may have several. They are built only for x86 processors. The
# method's header declares those steps for the same processors, from the
# compiler's target macros. Which step runs is decided from CPUID when the
# module is loaded.
function(hashrun_add_method_core target kind)
  set(sources "")
  set(x86_sources "")
  set(keyword "")
  set(current "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "SOURCES" OR arg STREQUAL "X86_SOURCE" OR arg STREQUAL "X86_OPTIONS")
      set(keyword "${arg}")
    elseif(keyword STREQUAL "SOURCES")
      list(APPEND sources "${arg}")
    elseif(keyword STREQUAL "X86_SOURCE")
      set(current "${arg}")
      list(APPEND x86_sources "${arg}")
      set(options_${current} "")
      set(keyword "")
    elseif(keyword STREQUAL "X86_OPTIONS" AND current)
      list(APPEND options_${current} "${arg}")
    else()
      message(FATAL_ERROR "hashrun_add_method_core(${target}): unexpected argument '${arg}'")
    endif()
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "hashrun_add_method_core(${target}): SOURCES is required")
  endif()
  add_library(${target} ${kind} ${sources})
  if(x86_sources AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    foreach(file IN LISTS x86_sources)
      target_sources(${target} PRIVATE ${file})
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "${options_${file}}")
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
