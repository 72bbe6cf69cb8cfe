# Writes <out>, the header that line_forms.cpp reads the list names of the
# shipped methods from: for each row of the table that cmake/methods.cmake
# read, the tag of its BSD lines, the other names lists use for it and
# whether its lists may be SFV, its module file and digest length.
function(hashrun_write_method_forms out)
  set(arrays "")
  set(rows "")
  set(index 0)
  foreach(method IN LISTS HASHRUN_METHODS)
    set(p HASHRUN_METHOD_${method})
    hashrun_cxx_string(m "${method}")
    hashrun_cxx_string(tag "${${p}_tag}")
    set(others "{}")
    if(NOT "${${p}_other_tags}" STREQUAL "")
      set(names "")
      foreach(name IN LISTS ${p}_other_tags)
        hashrun_cxx_string(name "${name}")
        list(APPEND names "${name}")
      endforeach()
      list(JOIN names ", " names)
      string(APPEND arrays "inline constexpr std::string_view other_tags_${index}[] = {${names}};\n")
      set(others "other_tags_${index}")
    endif()
    if(${p}_sfv)
      set(sfv true)
    else()
      set(sfv false)
    endif()
    hashrun_cxx_string(module "${${p}_module}")
    string(APPEND rows "    {${m}, ${tag}, ${others}, ${sfv}, ${module}, ${${p}_digest_bytes}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(text "// Made by the build from modules/methods.json: edit the table, not this file.
#pragma once

#include <span>
#include <string_view>

namespace line_forms::table {

struct method_names {
  std::string_view method;
  std::string_view tag;
  std::span<const std::string_view> other_tags;
  bool sfv;
  std::string_view module;    // the module file the method's name selects
  unsigned digest_bytes;
};

${arrays}
inline constexpr method_names methods[] = {
${rows}};

}  // namespace line_forms::table
")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()
