# hashrun_add_program(<name> SOURCES <file>... LIBRARIES <lib>...)
# One of the four programs: installed in bin/ (fixed: the programs find
# their modules in ../lib/hashrun from there), with the C++ runtime linked
# in, and on Windows started at the platform's wmain.
function(hashrun_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(WIN32)
    # Windows starts each program at the platform's wmain, which hands this
    # main its arguments in UTF-8 under the name hashrun_main.
    target_compile_definitions(${name} PRIVATE main=hashrun_main)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:hashrun_platform_entry>)
    target_link_options(${name} PRIVATE -municode)
  endif()
  install(TARGETS ${name} EXPORT hashrun_targets RUNTIME DESTINATION bin)
  # The C++ runtime linked in, not loaded: the programs use little of it,
  # and loading and relocating the whole shared library would cost more
  # resident memory than the rest of the process (docs/performance.md,
  # "Peak resident memory").
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
