// The block step that this build's module of a method takes on this
// processor, under the same HASHRUN_CPU mask. A module exports only its
// three entries, so the choice is made again here, from the same method
// cores (their step lists and the variable each sets at load), linked into
// this program; which core a module file is built from is known by its name
// from the method table.
#pragma once

#include <string>
#include <string_view>

// "portable", "avx2", ...; empty for a file name that is no module this
// build makes.
std::string chosen_step(std::string_view module_file_name);
