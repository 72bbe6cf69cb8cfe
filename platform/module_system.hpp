// What each system supplies to the module search of module_search.cpp: its
// path syntax, the question whether a found file may be loaded, and the
// loader call. The search's rules (which folders, in which order, which
// names are found nowhere) are written once, over these; modules.cpp
// provides them over POSIX, win32/modules.cpp over Win32.
#pragma once

#include "os2.hpp"

#include <string>
#include <string_view>

namespace module_system {

// The character between the folders of HASHRUN_MODULE_PATH.
extern const char list_separator;
// The separator this system writes between a folder and a name.
extern const char folder_separator;
// The characters that no bare module name may hold: a name with one of them
// would reach outside the search folders.
extern const std::string_view name_refused_characters;

// The folder of the programs that the system's package manager installs,
// and the module folder of the local administrator that such a program
// also searches (empty on a system that has neither).
extern const std::string_view system_program_folder;
extern const std::string_view local_module_folder;

// Whether `c` separates folders in a path.
bool is_separator(char c);

// Whether `path` names the same place from every working folder.
bool is_absolute(std::string_view path);

// Whether the folder name `name` is "bin", as this system compares names.
bool is_bin_folder_name(std::string_view name);

// The value of the environment variable HASHRUN_MODULE_PATH, empty when it
// is not set.
std::string module_path_setting();

// The running program's absolute path, empty when it cannot be known.
std::string running_program();

// Whether `path` names a regular file (links followed).
bool is_regular_file(const std::string& path);

// NO_ERROR when the module file found at `path` may be loaded; otherwise
// the return code of the refusal.
APIRET may_load(const std::string& path);

// Loads the module file at `path`. On a failure `*reason` is the loader's
// own reason, or empty when it gives none.
APIRET load(const std::string& path, HMODULE* module, std::string* reason);

// The return codes of the search: no search folder holds the name, and an
// argument that is missing.
extern const APIRET not_found;
extern const APIRET invalid_argument;

}  // namespace module_system
