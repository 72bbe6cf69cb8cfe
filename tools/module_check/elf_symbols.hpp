// What a module file says of itself, read from its ELF dynamic section and
// dynamic symbol table: the names it exports and its recorded name (soname).
// These are the loader's view, so they decide what hashrun can bind.
#pragma once

#include <string>
#include <vector>

struct exported_symbol {
  std::string name;
  bool is_function;  // STT_FUNC or STT_GNU_IFUNC; otherwise data of some kind
};

struct module_file_info {
  std::vector<exported_symbol> exports;  // defined, global or weak, visible
  std::string soname;                    // empty when none is recorded
};

// Reads `path`; on failure returns false with the reason in `error`.
bool read_module_file_info(const std::string& path, module_file_info& info, std::string& error);
