// The program's entry on Windows: wmain, with the command line in UTF-16,
// hands the front end its arguments in UTF-8, the text its file names take
// through DosOpenL. (The front end's main is compiled as hashrun_main for
// Windows; cmake/program.cmake.)
#include "wide.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <string>
#include <vector>

int hashrun_main(int argc, char** argv);

int wmain(int argc, wchar_t** argv) {
  // DLLs that the process loads by name come from the system folder only:
  // never the program's folder, the working folder or PATH (the module
  // search loads modules by full path, and their own dependencies from
  // their folder; platform/win32/modules.cpp).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A loader failure is the program's to report, not a dialog box's.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Bytes in and out as they are: no CRLF translation of the input, and the
  // result line ends in LF as on Linux; message texts keep the CR LF that
  // the system's texts end in.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8_of(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return hashrun_main(argc, pointers.data());
}
