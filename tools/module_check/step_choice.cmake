# The table from which hashrun-module-check names the block step of each of
# this build's modules (step_choice.hpp): once every method folder is read,
# each method's module file, and for a module built from a core with steps,
# that core's list and chosen-step variable. The cores are linked into the
# program, so their choices at load are made here as in the modules.
function(hashrun_write_step_choices target)
  set(includes "")
  set(rows "")
  set(cores "")
  foreach(method IN LISTS HASHRUN_METHODS)
    set(choice "nullptr")
    get_target_property(libraries hashrun_module_${method} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
      if(NOT TARGET ${library})
        continue()
      endif()
      get_target_property(variable ${library} HASHRUN_STEP_VARIABLE)
      if(NOT variable)
        continue()
      endif()
      string(REGEX REPLACE "^hashrun_(.*)_core$" "\\1" name "${library}")
      set(choice "[] { return hashrun_cpu::step_name(${name}_block_steps, ${variable}); }")
      if(NOT library IN_LIST cores)
        list(APPEND cores ${library})
        string(APPEND includes "#include \"${name}_block_steps.hpp\"\n")
      endif()
    endforeach()
    string(APPEND rows "    {\"${HASHRUN_METHOD_${method}_module}\", ${choice}},\n")
  endforeach()
  set(text "// Written by tools/module_check/step_choice.cmake from the method table and
// the method cores' step lists. Not to be edited.
#include \"step_choice.hpp\"

${includes}
namespace {

struct module_choice {
  const char* file_name;
  const char* (*step)();  // null for a module with no accelerated step
};

const module_choice module_choices[] = {
${rows}};

}  // namespace

std::string chosen_step(std::string_view module_file_name) {
  for (const auto& m : module_choices)
    if (module_file_name == m.file_name) return m.step != nullptr ? m.step() : \"portable\";
  return {};
}
")
  set(file "${CMAKE_BINARY_DIR}/tools/module_check/step_choices.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE "${file}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tools/module_check")
  target_link_libraries(${target} PRIVATE ${cores})
endfunction()
