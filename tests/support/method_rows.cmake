# Writes the C++ rows of the method table (support/methods.hpp) from the
# table that cmake/methods.cmake read, into <out>.
function(hashrun_write_method_rows out)
  set(rows "")
  foreach(method IN LISTS HASHRUN_METHODS)
    set(p HASHRUN_METHOD_${method})
    set(peers "")
    string(JSON count LENGTH "${${p}_peers}")
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON label GET "${${p}_peers}" ${i} label)
        hashrun_cxx_string(label "${label}")
        string(JSON words LENGTH "${${p}_peers}" ${i} command)
        math(EXPR words "${words} - 1")
        set(argv "")
        foreach(k RANGE ${words})
          string(JSON word GET "${${p}_peers}" ${i} command ${k})
          hashrun_cxx_string(word "${word}")
          list(APPEND argv "${word}")
        endforeach()
        list(JOIN argv ", " argv)
        string(JSON package ERROR_VARIABLE no_package GET "${${p}_peers}" ${i} package)
        if(no_package)
          message(FATAL_ERROR "modules/methods.json: the peer ${label} of ${method} names no "
                              "package (the Debian package that has its command)")
        endif()
        hashrun_cxx_string(package "${package}")
        string(APPEND peers "{${label}, {${argv}}, ${package}}, ")
      endforeach()
    endif()
    set(files "")
    foreach(file IN LISTS ${p}_known_answers)
      hashrun_cxx_string(file "${file}")
      list(APPEND files "${file}")
    endforeach()
    list(JOIN files ", " files)
    set(chain "${${p}_monte_chain}")
    if(chain STREQUAL "")
      set(chain "sha2")
    endif()
    set(fields "")
    foreach(value "${method}" "${${p}_module}" "${${p}_coreutils}" "${${p}_openssl_evp}")
      hashrun_cxx_string(value "${value}")
      list(APPEND fields "${value}")
    endforeach()
    list(GET fields 0 m)
    list(GET fields 1 module)
    list(GET fields 2 coreutils)
    list(GET fields 3 evp)
    set(tags "${${p}_tag}")
    foreach(other IN LISTS ${p}_other_tags)
      string(APPEND tags ",${other}")
    endforeach()
    hashrun_cxx_string(tags "${tags}")
    hashrun_cxx_string(monte "${${p}_monte}")
    hashrun_cxx_string(chain "${chain}")
    string(APPEND rows "      {${m}, ${module}, ${${p}_digest_bytes}, {${peers}}, ${coreutils}, "
                       "${evp}, {${files}}, ${monte}, ${chain}, ${tags}},\n")
  endforeach()
  set(text "// Made by the build from modules/methods.json: edit the table, not this file.
#include \"support/methods.hpp\"

namespace test_support {

const std::vector<method_row>& all_methods() {
  static const std::vector<method_row> rows = {
${rows}  };
  return rows;
}

}  // namespace test_support
")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()
