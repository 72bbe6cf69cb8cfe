// Where method modules are found: the search places and the rule for which
// files found there may be loaded, for every program that loads modules.
// The rules are the same on every system (module_search.cpp); only the path
// syntax, the permission question and the loader call are each system's
// (module_system.hpp).
//
// A module name is a bare file name such as "XMD5.DLL". It is looked for, in
// this order, in each absolute folder of the environment variable
// HASHRUN_MODULE_PATH (separated by ':' on POSIX, ';' on Windows, as PATH
// is), then in the program's own module folder, lib/hashrun/ beside the bin/
// folder that holds the running program, and last, for the program that the
// package manager installs as /usr/bin/hashrun (POSIX only), in the local
// administrator's /usr/local/lib/hashrun. The first folder that holds the
// name decides.
//
// The current working folder is never searched, relative or empty entries of
// HASHRUN_MODULE_PATH are skipped, and a name containing a folder separator
// (or, on Windows, a drive's or a stream's ':') is found nowhere: a program
// that loads code from where it is run, or from a path made of its
// arguments, runs whatever file somebody planted there. For the same reason
// the POSIX search loads a module file only when the trust rule below lets
// it. Windows keeps who may write in access control lists, which are the
// installer's to set: there every file found is loaded.
#pragma once

#include "os2.hpp"

#include <string>
#include <string_view>
#include <vector>

// The folders of the module search, in order.
std::vector<std::string> module_search_folders();

// The folders of the module search for the setting `setting` of
// HASHRUN_MODULE_PATH and the running program's path `program`.
std::vector<std::string> module_search_folders_for(std::string_view setting,
                                                   std::string_view program);

// The own module folder of a program at `program`: lib/hashrun beside the
// program's folder when that is an absolute path to a folder named bin (as
// the system compares names), otherwise empty (no own folder).
std::string own_module_folder_of(std::string_view program);

// The path of the module file `module_name` as the search finds it:
// NO_ERROR with `*path` set; the system's "not found" code (ENOENT,
// ERROR_MOD_NOT_FOUND) when no search folder holds it or the name is no bare
// file name; EACCES when the file found fails the trust rule.
APIRET find_module_file(std::string_view module_name, std::string* path);

// The trust rule, the one OpenSSH applies to the files it trusts: the module
// file and every folder its path leads through, from the root down, must be
// owned by root or by the user the program runs as, and writable by neither
// group nor others. Symbolic links are followed one at a time, and the
// folders a link leads into count as much as those it lies in; a link
// itself must be owned by root or by that user (in a sticky folder its
// owner may replace it). A folder writable by anyone passes only when root
// owns it, its sticky bit is set and it lies above the module's own folder
// (as /tmp does): the sticky bit keeps others from replacing entries they do
// not own, but not from planting new names, so the folder that holds the
// module's name must pass without it.
//
// NO_ERROR when `path` (an absolute path, or one from the working folder)
// passes; EACCES when it does not, with `*why`, when given, naming the file
// or folder that fails and why; EISDIR for a folder; another error number
// when a name on the way cannot be looked up. On Windows every file passes.
APIRET module_file_trust(const std::string& path, std::string* why = nullptr);

#ifndef _WIN32
// The trust rule for the module file open at `fd`, opened by `path`: the
// answer of module_file_trust() for `path`, and EACCES as well when `path`
// no longer leads to the file open at `fd`, or that file's owner or mode
// no longer pass. The loader loads the descriptor it checked, so that the
// file loaded is the file the rule passed, whatever `path` names by then.
APIRET module_descriptor_trust(int fd, const std::string& path, std::string* why = nullptr);
#endif

// Whether the module file at `path` holds every loadable segment that its
// ELF program headers name, which the loader maps and touches before it
// could refuse anything: NO_ERROR; ENOEXEC, with `*why` when given, for a
// file cut short; or the error number of the failed open. A file of
// another class or byte order, or no ELF file at all, passes, left to the
// loader's own refusal. On Windows every file passes.
APIRET module_file_segments_fit(const std::string& path, std::string* why = nullptr);
