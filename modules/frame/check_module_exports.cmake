# cmake -DMODULE=<file> -DNM=<nm> [-DPARTS=ON] -P check_module_exports.cmake
#
# Run by hashrun_add_module after each link of a module. hashrun binds
# DIGESTINIT, DIGESTUPDATE and DIGESTRESULT by name and calls them, so a
# module that lacks one, hides one, or exports one as data would build and
# then fail in every run; this makes it fail the build instead, and names
# the fault. A symbol that looks like a further entry (DIGESTFINAL,
# digestinit) is reported, as it most likely is a misspelt or surplus entry
# that hashrun never calls. With PARTS, the optional entries DIGESTPARTSIZE,
# DIGESTPART and DIGESTJOIN are checked as the three are; without it, a
# module that defines them is warned that they are not exported. On a fault the module file is removed, so the
# next build links and checks it again.

cmake_minimum_required(VERSION 3.25)

set(entries DIGESTINIT DIGESTUPDATE DIGESTRESULT)
set(part_entries DIGESTPARTSIZE DIGESTPART DIGESTJOIN)
if(PARTS)
  list(APPEND entries ${part_entries})
endif()

# The defined symbols of the module: the dynamic ones (what the loader sees)
# and, unless the file was stripped, all of them, raw and demangled.
function(read_symbols out_var)
  execute_process(COMMAND "${NM}" ${ARGN} --defined-only "${MODULE}"
                  OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(text "")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# "<address> <type> <name>" lines to the type of `name`, or "".
function(symbol_type lines name out_var)
  set(type "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z?]) (.*)$" AND CMAKE_MATCH_2 STREQUAL name)
      set(type "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  set(${out_var} "${type}" PARENT_SCOPE)
endfunction()

read_symbols(dynamic -D)
read_symbols(all)
read_symbols(demangled -C)
get_filename_component(file_name "${MODULE}" NAME)

set(faults "")
foreach(entry IN LISTS entries)
  symbol_type("${dynamic}" ${entry} type)
  # T: code; W: weak code; i: an indirect function resolved at load time.
  if(type MATCHES "^[TWi]$")
    continue()
  elseif(type)
    string(APPEND faults "  ${entry} is exported as data (nm type ${type}), not as a function\n")
    continue()
  endif()
  symbol_type("${all}" ${entry} type)
  if(type)
    string(APPEND faults "  ${entry} is defined but not exported (hidden visibility): define it "
                         "with HASHRUN_EXPORT, or include <hashrun/digest_module.h> before it\n")
    continue()
  endif()
  set(mangled "")
  foreach(line IN LISTS demangled)
    if(line MATCHES "[ :]${entry}\\(")
      set(mangled TRUE)
    endif()
  endforeach()
  if(mangled)
    string(APPEND faults "  ${entry} has C++ linkage, so its name is decorated: declare it "
                         "extern \"C\" (HASHRUN_EXPORT does)\n")
  else()
    string(APPEND faults "  ${entry} is not defined\n")
  endif()
endforeach()

# Further names that read as an entry: DIGEST followed by a word, in any case
# and with or without underscores, other than the three.
set(reported "")
foreach(line IN LISTS demangled)
  if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z?] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\\(.*$" "" name "${name}")
  string(REGEX REPLACE "^.*::" "" name "${name}")
  string(TOUPPER "${name}" folded)
  string(REPLACE "_" "" folded "${folded}")
  if(folded MATCHES "^DIGEST[A-Z]+$" AND NOT name IN_LIST entries AND NOT name IN_LIST reported)
    list(APPEND reported "${name}")
    if(name IN_LIST part_entries)
      message(WARNING "${file_name}: ${name} is one of the optional entries, but the module "
                      "is not built with hashrun_add_module(... PARTS), so it is not exported")
      continue()
    endif()
    message(WARNING "${file_name}: the symbol ${name} looks like a module entry, but hashrun "
                    "binds only DIGESTINIT, DIGESTUPDATE and DIGESTRESULT and never calls it")
  endif()
endforeach()

if(faults)
  file(REMOVE "${MODULE}")
  list(POP_BACK entries last)
  list(JOIN entries ", " names)
  string(APPEND names " and ${last}")
  message(FATAL_ERROR "${file_name} is not a hashrun module: it must export ${names} "
                      "as functions with C linkage.\n${faults}")
endif()
