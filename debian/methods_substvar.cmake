# cmake -DMETHODS=<methods.json> -DSUBSTVARS=<file> -P methods_substvar.cmake
#
# Appends hashrun:Methods to the substvars file: the method names of the
# table of methods, comma-separated, wrapped into description lines. It is
# set with ?= (dpkg 1.21.8), as an optional variable: dh_gencontrol reads the
# same file for hashrun-dbgsym, whose description does not use it, and dpkg
# would warn of it there.
include("${CMAKE_CURRENT_LIST_DIR}/../modules/frame/hashrun_module.cmake")
file(READ "${METHODS}" table)
string(JSON count LENGTH "${table}" methods)
math(EXPR last "${count} - 1")
set(text "")
set(line "")
foreach(i RANGE ${last})
  string(JSON method GET "${table}" methods ${i} method)
  hashrun_module_file_name("${method}" module)
  set(item "${method} (${module}.DLL)")
  if(i LESS last)
    string(APPEND item ",")
  else()
    string(APPEND item ".")
  endif()
  string(LENGTH "${line} ${item}" width)
  if(line AND width GREATER 72)
    string(APPEND text "${line}\${Newline}")
    set(line "${item}")
  elseif(line)
    string(APPEND line " ${item}")
  else()
    set(line "${item}")
  endif()
endforeach()
string(APPEND text "${line}")
file(APPEND "${SUBSTVARS}" "hashrun:Methods?=${text}\n")
